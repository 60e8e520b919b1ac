// POSIX files for the zip code.
#include "platform/file_io.h"

#include "platform/drives.h"
#include "platform/path_strings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::platform {

FileHandle OpenFileRead(const std::string &path) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer, for ever; it is refused
  // like every other file that is not a regular one.
  int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

FileHandle CreateFileWrite(const std::string &path) {
  int fd = ::open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kInvalidFile : fd;
}

FileHandle CreateFileExclusive(const std::string &path, bool *name_taken) {
  if (name_taken != nullptr) *name_taken = false;
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  // O_EXCL: whatever is at the name, a link included, is never opened or followed.
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && name_taken != nullptr) *name_taken = errno == EEXIST;
  return fd < 0 ? kInvalidFile : fd;
}

FileHandle CreateTempBeside(const std::string &path, std::string &temp_name) {
  std::string host = HostPath(path);
  if (host.empty()) return kInvalidFile;
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  // Room for the dot and the suffix within the longest name a directory holds.
  std::string base = (slash == std::string::npos ? host : host.substr(slash + 1)).substr(0, 200);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp: a name nobody can guess, created exclusively with mode 0600.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return kInvalidFile;
  // The caller gets the name under its own spelling of the directory.
  temp_name = ExtractFilePath(path) + "." + base + "." + std::string(name.end() - 7, name.end() - 1);
  return fd;
}

bool RenameFileOver(const std::string &from, const std::string &to) {
  std::string a = HostPath(from), b = HostPath(to);
  // A link at the target is replaced, not followed.
  return !a.empty() && !b.empty() && ::rename(a.c_str(), b.c_str()) == 0;
}

void CloseFile(FileHandle &handle) {
  if (handle != kInvalidFile) ::close(handle);
  handle = kInvalidFile;
}

std::int64_t ReadFile(FileHandle handle, void *buffer, std::size_t count) {
  auto *p = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t WriteFile(FileHandle handle, const void *buffer, std::size_t count) {
  const auto *p = static_cast<const char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

namespace {
FileStamp StampOf(const struct stat &st) {
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}
}  // namespace

bool GetFileStamp(FileHandle handle, FileStamp &stamp) {
  struct stat st;
  if (handle == kInvalidFile || ::fstat(handle, &st) != 0) return false;
  stamp = StampOf(st);
  return true;
}

bool GetPathStamp(const std::string &path, FileStamp &stamp) {
  struct stat st;
  if (::stat(HostPath(path).c_str(), &st) != 0) return false;
  stamp = StampOf(st);
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp &stamp) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(stamp.seconds);
  times[1].tv_nsec = static_cast<long>(stamp.nanoseconds);
  return handle != kInvalidFile && ::futimens(handle, times) == 0;
}

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(HostPath(a).c_str(), &sa) == 0 && ::stat(HostPath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> ListDirectory(const std::string &dir) {
  std::vector<std::string> names;
  std::string host = dir.empty() ? std::string(".") : HostPath(dir);
  DIR *d = ::opendir(host.c_str());
  if (d == nullptr) return names;
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

}  // namespace qv::platform
