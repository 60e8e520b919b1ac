// POSIX files for the zip code.
#include "platform/file_io.h"

#include "platform/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

FileHandle OpenFileRead(const std::string &path) {
  int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

FileHandle CreateFileWrite(const std::string &path) {
  int fd = ::open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kInvalidFile : fd;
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
