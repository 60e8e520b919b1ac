// The Win32 file layer: attributes, directories and 64-bit seeks on system paths.
#include "platform/files.h"

#include "platform/win32/system.h"

#include <vector>

#include "platform/drives.h"
#include "platform/path_strings.h"

namespace qv::platform {
namespace {

bool Attributes(const std::string &path, DWORD &attributes) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  attributes = GetFileAttributesA(host.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string HostPath(const std::string &path) { return Drives().HostPath(path); }

bool FileExists(const std::string &path) {
  DWORD a = 0;
  return Attributes(path, a) && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RegularFileExists(const std::string &path) {
  DWORD a = 0;
  if (!Attributes(path, a) || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
  // A device name (NUL, COM1 ...) or a pipe reads as a file by its attributes; only a file on a
  // disk is regular.
  HANDLE h = CreateFileA(HostPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // exists, but cannot be opened: the open says why
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk;
}

bool DirectoryExists(const std::string &path) {
  DWORD a = 0;
  return Attributes(path, a) && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const std::string &path) {
  std::string host = HostPath(path);
  return !host.empty() && CreateDirectoryA(host.c_str(), nullptr) != 0;
}

bool DeleteFile(const std::string &path) {
  std::string host = HostPath(path);
  return !host.empty() && ::DeleteFileA(host.c_str()) != 0;
}

std::string CurrentDirectory() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return ".";
  std::vector<char> buf(n + 1);
  DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
  if (got == 0 || got >= buf.size()) return ".";
  std::string dir(buf.data(), got);
  // "C:\" keeps its delimiter; every other directory loses it.
  if (dir.size() > 3 && EndsWithDelimiter(dir)) dir.pop_back();
  return dir;
}

int64_t SeekFile(FileHandle file, int origin, int64_t offset) {
  DWORD method = origin == kSeekBegin     ? FILE_BEGIN
                 : origin == kSeekCurrent ? FILE_CURRENT
                 : origin == kSeekEnd     ? FILE_END
                                          : 0xFFFFFFFFu;
  if (method == 0xFFFFFFFFu || file == kInvalidFile) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(file), distance, &position, method)) return -1;
  return position.QuadPart;
}

}  // namespace qv::platform
