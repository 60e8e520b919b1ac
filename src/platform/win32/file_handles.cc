// Win32 files for the zip code: shared-read handles, whole reads and writes, time stamps and
// directory listings.
#include "platform/file_io.h"

#include "platform/win32/system.h"

#include <algorithm>

#include "platform/drives.h"
#include "platform/path_strings.h"
#include "platform/win32/util.h"

namespace qv::platform {
namespace {

HANDLE H(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// One system call moves at most this much, so that counts fit its 32-bit size.
constexpr std::size_t kMaxChunk = 1u << 30;

// Splits 100 ns ticks into whole seconds and nanoseconds. The remainder is taken before the epoch
// shift, so it never goes negative: 1.5 s before the Unix epoch becomes seconds -2 and nanoseconds
// 500,000,000.
FileStamp StampOf(const FILETIME &ft) {
  int64_t ticks = win32::TicksOf(ft);
  int64_t seconds = ticks / win32::kTicksPerSecond - win32::kEpochDifferenceSeconds;
  int64_t rest = ticks % win32::kTicksPerSecond;
  return FileStamp{seconds, rest * 100};
}

}  // namespace

// Sharing only reads means the open fails while another handle has the file open for writing, and
// later writers are refused until this one closes. An empty host path counts as a failed open.
FileHandle OpenFileRead(const std::string &path) {
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  HANDLE h = CreateFileA(host.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Device names such as NUL and pipes can be opened too, so what is not on a disk is closed again
  // and reported as a failed open.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

// An existing file is emptied by the open itself, so its old content is gone even if nothing is
// written afterwards. Share mode 0 keeps every other open out until the handle is closed.
FileHandle CreateFileWrite(const std::string &path) {
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  HANDLE h = CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}

FileHandle CreateFileExclusive(const std::string &path, bool *name_taken) {
  // Cleared first, so that it is true only when the name itself was the obstacle and not, say, a
  // missing directory or an empty host path.
  if (name_taken != nullptr) *name_taken = false;
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  // CREATE_NEW fails on anything already at the name, a link included.
  HANDLE h = CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (name_taken != nullptr) *name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

// The file is made in the directory of path, so that a later rename onto path need not cross
// volumes. temp_name is set only on success; after that the caller owns both the handle and the
// file.
FileHandle CreateTempBeside(const std::string &path, std::string &temp_name) {
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  size_t slash = LastPathDelimiter(host);
  std::string dir = slash == std::string::npos ? std::string(".") : host.substr(0, slash + 1);
  char made[MAX_PATH];
  // Number 0: the system picks an unused number and creates the file exclusively.
  if (GetTempFileNameA(dir.c_str(), "qv", 0, made) == 0) return kInvalidFile;
  // GetTempFileNameA has created the file and closed it again. TRUNCATE_EXISTING reopens that very
  // name and fails, rather than creating a file, if it has vanished meanwhile.
  HANDLE h = CreateFileA(made, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The empty file already exists at this point and would be left behind.
    DeleteFileA(made);
    return kInvalidFile;
  }
  std::string file = made;
  size_t made_slash = LastPathDelimiter(file);
  // Only the last component comes from the system; the directory keeps the caller's spelling. For
  // "out/a.zip", a file made as "out\qv12.tmp" gives the directory part of the caller's path
  // followed by "qv12.tmp".
  temp_name = ExtractFilePath(path) + (made_slash == std::string::npos ? file : file.substr(made_slash + 1));
  return reinterpret_cast<FileHandle>(h);
}

// No permissions are changed here; the result only tells whether the handle is valid.
bool GiveNewFileMode(FileHandle handle) { return handle != kInvalidFile; }

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy, so
// both names must be on one volume.
bool RenameFileOver(const std::string &from, const std::string &to) {
  std::string a = HostPath(from), b = HostPath(to);
  return !a.empty() && !b.empty() &&
         MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Resetting the caller's variable makes a second call harmless.
void CloseFile(FileHandle &handle) {
  if (handle != kInvalidFile) CloseHandle(H(handle));
  handle = kInvalidFile;
}

// Reads until count bytes have arrived or the file ends, so a short result means end of file or an
// error after some data. -1 is returned only when the first system call fails; 0 means end of file
// or a count of 0.
std::int64_t ReadFile(FileHandle handle, void *buffer, std::size_t count) {
  auto *p = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    // The leading :: is needed: inside this namespace the plain name finds the function being
    // defined, not the system's.
    if (!::ReadFile(H(handle), p + done, want, &got, nullptr))
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

// Returns fewer bytes than count when a later chunk fails, so callers must compare the result with
// count; checking for -1 alone misses a partial write.
std::int64_t WriteFile(FileHandle handle, const void *buffer, std::size_t count) {
  const auto *p = static_cast<const char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    // A successful call that wrote nothing counts as a failure, as the loop would otherwise never
    // end.
    if (!::WriteFile(H(handle), p + done, want, &put, nullptr) || put == 0)
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    done += put;
  }
  return static_cast<std::int64_t>(done);
}

bool GetFileStamp(FileHandle handle, FileStamp &stamp) {
  FILETIME written;
  if (handle == kInvalidFile || !GetFileTime(H(handle), nullptr, nullptr, &written)) return false;
  stamp = StampOf(written);
  return true;
}

// Asks by name without opening the file, so it also works for directories. stamp is left alone on
// failure.
bool GetPathStamp(const std::string &path, FileStamp &stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  std::string host = HostPath(path);
  if (host.empty() || !GetFileAttributesExA(host.c_str(), GetFileExInfoStandard, &data)) return false;
  stamp = StampOf(data.ftLastWriteTime);
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp &stamp) {
  if (handle == kInvalidFile) return false;
  // The reverse of StampOf. Ticks hold 100 ns, so finer parts are cut off: 250 ns is stored as 2
  // ticks and reads back as 200 ns.
  int64_t ticks = (stamp.seconds + win32::kEpochDifferenceSeconds) * win32::kTicksPerSecond +
                  stamp.nanoseconds / 100;
  FILETIME written = win32::FileTimeOf(ticks);
  return SetFileTime(H(handle), nullptr, nullptr, &written) != 0;  // access time stays
}

// Compares volume serial number and file index instead of names, so different spellings of a path
// and hard links to one file count as the same. If either path cannot be opened the answer is
// false, even for two equal names.
bool SameFile(const std::string &a, const std::string &b) {
  auto identify = [](const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    std::string host = HostPath(path);
    if (host.empty()) return false;
    // Directories open only with backup semantics; no access right is needed to ask.
    HANDLE h = CreateFileA(host.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // The && order matters: ia and ib are uninitialized until identify has filled them.
  return identify(a, ia) && identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Gives bare names, subdirectories included, in the order the system lists them. A directory that
// cannot be listed gives an empty result, just like an empty one.
std::vector<std::string> ListDirectory(const std::string &dir) {
  std::vector<std::string> names;
  std::string host = dir.empty() ? std::string(".") : HostPath(dir);
  if (host.empty()) return names;
  // "C:" stays as it is, because "C:*" lists the current directory of that drive while "C:\*"
  // would list its root.
  if (!EndsWithDelimiter(host) && host.back() != ':') host += '\\';
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((host + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

}  // namespace qv::platform
