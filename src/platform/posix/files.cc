// The POSIX file layer.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/drives.h"

namespace qv::platform {
namespace {

// Paths are mapped to host paths through HostPath before they reach a POSIX call, and an empty
// mapping counts as failure without the call being made. The existence tests share Stat, which
// follows symbolic links, so a dangling link exists for none of them.
bool Stat(const std::string &path, struct stat &st) {
  std::string host = HostPath(path);
  return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

}  // namespace

std::string HostPath(const std::string &path) { return Drives().HostPath(path); }

// Devices, pipes and sockets count as files here, unlike in RegularFileExists.
bool FileExists(const std::string &path) {
  struct stat st {};
  return Stat(path, st) && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string &path) {
  struct stat st {};
  return Stat(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  return Stat(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string &path) {
  std::string host = HostPath(path);
  return !host.empty() && ::mkdir(host.c_str(), 0777) == 0;
}

bool DeleteFile(const std::string &path) {
  std::string host = HostPath(path);
  return !host.empty() && ::unlink(host.c_str()) == 0;
}

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small, so it doubles; any other error, or a buffer already
    // past 1 MiB, gives ".".
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

int64_t SeekFile(FileHandle file, int origin, int64_t offset) {
  int whence = origin == kSeekBegin ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : -1;
  // An unknown origin is turned away before lseek, leaving the file position as it was.
  if (whence < 0) return -1;
  off_t pos = ::lseek(file, static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

}  // namespace qv::platform
