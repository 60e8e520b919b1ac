// Safe file creation under the destination.
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine_error.h"

namespace unzeng {
namespace {

constexpr size_t kMaxCachedDirs = 1024;
std::atomic<unsigned> g_temp_counter{0};

std::string TempName() {
  char buf[48];
  std::snprintf(buf, sizeof buf, ".qvz%x-%x.tmp", static_cast<unsigned>(getpid()),
                g_temp_counter.fetch_add(1));
  return buf;
}

int OpenChild(int parent, const std::string &name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

timespec ToTimespec(const FileTimes &t) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(t.sec);
  ts.tv_nsec = static_cast<long>(t.nsec);
  return ts;
}

}  // namespace

void ThrowWriteError(int err, const char *what) {
  std::string msg = std::string(what) + ": " + std::strerror(err);
  if (err == ENOSPC || err == EDQUOT) throw EngineError(ErrorKind::kDiskFull, msg);
  throw EngineError(ErrorKind::kWrite, msg);
}

Destination::Destination(const char *dir) {
  base_ = open(dir && *dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_ < 0) ThrowWriteError(errno, "cannot open the destination directory");
}

Destination::~Destination() {
  for (auto &kv : cache_) close(kv.second);
  if (base_ >= 0) close(base_);
}

int Destination::OpenDir(const std::vector<std::string_view> &parts, size_t count, bool create) {
  int fd = base_;
  key_.clear();
  for (size_t i = 0; i < count; ++i) {
    if (i) key_ += '/';
    key_.append(parts[i]);
    auto it = cache_.find(key_);
    if (it != cache_.end()) {
      fd = it->second;
      continue;
    }
    std::string name(parts[i]);
    int child = OpenChild(fd, name);
    if (child < 0 && errno == ENOENT && create) {
      if (mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      child = OpenChild(fd, name);
    }
    if (child < 0) return -1;
    if (cache_.size() >= kMaxCachedDirs) {
      // Keep the descriptors in use by this walk: only the ones cached before it go.
      for (auto &kv : cache_) {
        if (kv.second != fd) close(kv.second);
      }
      std::string parent_key = key_.substr(0, key_.size() - parts[i].size());
      bool keep_parent = fd != base_;
      cache_.clear();
      if (keep_parent) {
        if (!parent_key.empty() && parent_key.back() == '/') parent_key.pop_back();
        cache_.emplace(parent_key, fd);
      }
    }
    cache_.emplace(key_, child);
    fd = child;
  }
  return fd;
}

std::optional<struct stat> Destination::Stat(int dir, std::string_view name) {
  struct stat st;
  std::string n(name);
  if (fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

PendingFile::PendingFile(int dir, int mode) : dir_(dir), mode_(mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempName();
    fd_ = openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 mode_ >= 0 ? 0600 : 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) ThrowWriteError(errno, "cannot create the file");
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlinkat(dir_, temp_.c_str(), 0);
}

void PendingFile::Write(const uint8_t *data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(errno, "write failed");
    }
    if (w == 0) ThrowWriteError(ENOSPC, "write failed");
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void PendingFile::Commit(std::string_view name, const std::optional<FileTimes> &times,
                         bool read_only) {
  if (mode_ >= 0) {
    if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0) ThrowWriteError(errno, "cannot set permissions");
  } else if (read_only) {
    struct stat st;
    if (fstat(fd_, &st) == 0) fchmod(fd_, st.st_mode & ~static_cast<mode_t>(0222));
  }
  if (times) {
    timespec ts[2] = {ToTimespec(*times), ToTimespec(*times)};
    futimens(fd_, ts);
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowWriteError(errno, "write failed");
  std::string final_name(name);
  if (renameat(dir_, temp_.c_str(), dir_, final_name.c_str()) != 0) {
    ThrowWriteError(errno, "cannot put the file in place");
  }
  committed_ = true;
}

void CreateLink(int dir, std::string_view name, const std::string &target,
                const std::optional<FileTimes> &times) {
  std::string temp;
  int rc = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempName();
    rc = symlinkat(target.c_str(), dir, temp.c_str());
    if (rc == 0 || errno != EEXIST) break;
  }
  if (rc != 0) ThrowWriteError(errno, "cannot create the link");
  if (times) {
    timespec ts[2] = {ToTimespec(*times), ToTimespec(*times)};
    utimensat(dir, temp.c_str(), ts, AT_SYMLINK_NOFOLLOW);
  }
  std::string final_name(name);
  if (renameat(dir, temp.c_str(), dir, final_name.c_str()) != 0) {
    int err = errno;
    unlinkat(dir, temp.c_str(), 0);
    ThrowWriteError(err, "cannot put the link in place");
  }
}

void FinishDirectory(int dir, int mode, const std::optional<FileTimes> &times) {
  if (mode >= 0) fchmod(dir, static_cast<mode_t>(mode));
  if (times) {
    timespec ts[2] = {ToTimespec(*times), ToTimespec(*times)};
    futimens(dir, ts);
  }
}

}  // namespace unzeng
