// Safe file creation under the destination.
#include "output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_error.h"

namespace unzeng {
namespace {

// Directory handles kept open: at most a quarter of the descriptor limit, which leaves the
// rest to the host, the file being written and the archive, and never more than this.
constexpr size_t kMaxCachedDirs = 1024;
constexpr size_t kMinCachedDirs = 4;
constexpr mode_t kDefaultFileMode = 0666;
constexpr mode_t kPrivateMode = 0600;

std::atomic<unsigned> g_temp_counter{0};
// The destination being written (see Destination's constructor).
Destination *g_current = nullptr;

bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// Unpredictable bits for temporary names: the kernel's generator, or, should it fail, what
// the clock and the stack's place give.
uint64_t RandomBits() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
      reinterpret_cast<uintptr_t>(&v);
  v = (v ^ (v >> 31)) * 0xBF58476D1CE4E5B9ull;  // spread the few changing bits over all
  return v ^ (v >> 29);
}

std::string TempName() {
  char buf[64];
  std::snprintf(buf, sizeof buf, ".qvz%x-%x-%016llx.tmp", static_cast<unsigned>(getpid()),
                g_temp_counter.fetch_add(1), static_cast<unsigned long long>(RandomBits()));
  return buf;
}

size_t CacheLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kMaxCachedDirs;
  return std::clamp<size_t>(static_cast<size_t>(rl.rlim_cur / 4), kMinCachedDirs, kMaxCachedDirs);
}

// The umask cannot be read without setting it, which races with every other thread that
// creates files meanwhile; Linux shows it in the process status, so that is read first.
mode_t ProcessUmask() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    size_t got = 0;
    for (ssize_t n; got < sizeof buf - 1 && (n = read(fd, buf + got, sizeof buf - 1 - got)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      got += static_cast<size_t>(n);
    }
    close(fd);
    buf[got] = '\0';
    static const char kField[] = "\nUmask:";
    if (const char *at = std::strstr(buf, kField)) {
      char *end = nullptr;
      unsigned long mask = std::strtoul(at + sizeof kField - 1, &end, 8);
      if (end != at + sizeof kField - 1 && mask <= 0777) return static_cast<mode_t>(mask);
    }
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

mode_t RunUmask() { return g_current ? static_cast<mode_t>(g_current->umask()) : ProcessUmask(); }

// The mount a directory is on (0: unknown).
uint64_t MountOf(int fd) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return 0;
  return sx.stx_mnt_id;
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

Destination::Destination(const char *dir) : umask_(ProcessUmask()), cache_limit_(CacheLimit()) {
  base_ = open(dir && *dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_ < 0) ThrowWriteError(errno, "cannot open the destination directory");
  g_current = this;
}

Destination::~Destination() {
  if (g_current == this) g_current = nullptr;
  for (auto &kv : cache_) close(kv.second);
  if (base_ >= 0) close(base_);
}

bool Destination::ReleaseHandles(int keep) {
  std::string kept_key;
  bool released = false;
  for (auto &kv : cache_) {
    if (kv.second == keep) {
      kept_key = kv.first;
    } else {
      close(kv.second);
      released = true;
    }
  }
  bool kept = keep != base_ && !kept_key.empty();
  cache_.clear();
  takes_staged_.clear();
  if (kept) cache_.emplace(std::move(kept_key), keep);
  return released;
}

// Opens a directory below parent, never through a link. When the process is out of
// descriptors, the cached handles but parent's go and the open is tried once more.
int Destination::OpenChild(int parent, const std::string &name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name.c_str(), kFlags);
  if (fd < 0 && OutOfDescriptors(errno) && ReleaseHandles(parent)) fd = openat(parent, name.c_str(), kFlags);
  return fd;
}

int Destination::OpenSubdir(int parent, std::string_view component, bool create) {
  std::string name(component);
  int child = OpenChild(parent, name);
  if (child < 0 && errno == ENOENT && create) {
    // The umask applies here as to any directory the user makes.
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    child = OpenChild(parent, name);
  }
  return child;
}

bool Destination::TakesStagedFiles(int dir) {
  if (dir == base_) return true;
  auto it = takes_staged_.find(dir);
  if (it != takes_staged_.end()) return it->second;
  // A rename is refused across mounts, even of one file system (a bind mount), and a file
  // system not telling its mounts gets the safe way.
  if (mount_ == 0) mount_ = MountOf(base_);
  const uint64_t mount = MountOf(dir);
  const bool ok = mount != 0 && mount == mount_ && faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
  takes_staged_.emplace(dir, ok);
  return ok;
}

std::optional<struct stat> Destination::Stat(int dir, std::string_view name) {
  struct stat st;
  std::string n(name);
  if (fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

PendingFile::PendingFile(int dir, int mode, bool may_release) : dir_(dir), mode_(mode) {
  // Private until committed, whatever the umask: the final permissions are set then.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  bool released = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempName();
    fd_ = openat(dir_, temp_.c_str(), kFlags, kPrivateMode);
    if (fd_ >= 0) break;
    if (errno == EEXIST) continue;
    if (may_release && !released && OutOfDescriptors(errno) && g_current) {
      released = true;
      if (g_current->ReleaseHandles(dir_)) continue;
    }
    break;
  }
  if (fd_ < 0) {
    int err = errno;
    temp_.clear();  // nothing of ours to remove
    ThrowWriteError(err, "cannot create the file");
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if ((!committed_ || linked_) && !temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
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

int PendingFile::WriteAt(const uint8_t *data, size_t n, uint64_t offset) const noexcept {
  while (n > 0) {
    ssize_t w = pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    data += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return 0;
}

int PendingFile::MoveInto(int dir) noexcept {
  if (renameat(dir_, temp_.c_str(), dir, temp_.c_str()) != 0) return errno;
  dir_ = dir;
  return 0;
}

int PendingFile::Prepare(const std::optional<FileTimes> &times, bool read_only) noexcept {
  const mode_t mask = RunUmask();
  if (mode_ >= 0) {
    if (fchmod(fd_, static_cast<mode_t>(mode_) & ~mask) != 0) return errno;
  } else {
    mode_t perms = kDefaultFileMode & ~mask;
    if (read_only) perms &= ~static_cast<mode_t>(0222);
    // A file system without Unix permissions refuses; the file keeps what it has there.
    fchmod(fd_, perms);
  }
  if (times) {
    timespec ts[2] = {ToTimespec(*times), ToTimespec(*times)};
    futimens(fd_, ts);
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return errno;
  prepared_ = true;
  return 0;
}

void PendingFile::Commit(std::string_view name, const std::optional<FileTimes> &times,
                         bool read_only) {
  if (!prepared_) {
    const bool explicit_mode = mode_ >= 0;
    if (int err = Prepare(times, read_only)) {
      ThrowWriteError(err, explicit_mode && fd_ >= 0 ? "cannot set permissions" : "write failed");
    }
  }
  std::string final_name(name);
  if (renameat(dir_, temp_.c_str(), dir_, final_name.c_str()) != 0) {
    ThrowWriteError(errno, "cannot put the file in place");
  }
  committed_ = true;
}

void PendingFile::CommitInto(int dir, std::string_view name, const std::optional<FileTimes> &times,
                             bool read_only) {
  std::string final_name(name);
  // A new name is linked to the staged file, which costs the directory less than a rename;
  // the staged name goes later (TakeStagedName). Over an existing name, or where the file
  // system has no links, it is renamed as Commit would.
  if (prepared_ && linkat(dir_, temp_.c_str(), dir, final_name.c_str(), 0) == 0) {
    linked_ = true;
    committed_ = true;
    return;
  }
  if (!prepared_ || renameat(dir_, temp_.c_str(), dir, final_name.c_str()) != 0) {
    // Taken apart to fail as the two steps would.
    if (int err = MoveInto(dir)) ThrowWriteError(err, "cannot create the file");
    Commit(name, times, read_only);
    return;
  }
  dir_ = dir;
  committed_ = true;
}

std::string PendingFile::TakeStagedName() {
  if (!linked_) return {};
  linked_ = false;
  return std::move(temp_);
}

StagingDir::StagingDir(int parent) : parent_(parent) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    name_ = TempName();
    err = mkdirat(parent_, name_.c_str(), 0700) == 0 ? 0 : errno;
  }
  if (err != 0) ThrowWriteError(err, "cannot create the staging directory");
  fd_ = openat(parent_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // What is opened must be the directory just made, not one put in its place.
  if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
    err = fd_ < 0 ? errno : EPERM;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
    ThrowWriteError(err, "cannot open the staging directory");
  }
}

StagingDir::~StagingDir() {
  close(fd_);
  unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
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
  if (mode >= 0) {
    const mode_t mask = RunUmask();
    fchmod(dir, static_cast<mode_t>(mode) & ~mask);
  }
  if (times) {
    timespec ts[2] = {ToTimespec(*times), ToTimespec(*times)};
    futimens(dir, ts);
  }
}

}  // namespace unzeng
