// POSIX file layer: whole-file reads and atomic replacement through a temporary file.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace qv::platform {
namespace {

std::string ErrnoText(int code) { return std::strerror(code); }

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string &name) {
  const uint8_t *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError("Cannot write \"" + name + "\": " + ErrnoText(n < 0 ? errno : ENOSPC));
    p += n;
    left -= static_cast<size_t>(n);
  }
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Through the drive layer, like every other file access: a path on a drive POSIX does not have
// reaches no file at all.
std::string ToDiskPath(const std::string &path) { return HostPath(path); }

namespace {

// Opens path for reading; raises unless it is a regular file. Its size goes to size.
Fd OpenRegularFile(const std::string &path, uint64_t &size) {
  std::string disk = ToDiskPath(path);
  // O_NONBLOCK, so that a FIFO is refused at once instead of waiting for a writer.
  Fd fd(::open(disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + ErrnoText(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw EInOutError("Cannot read \"" + path + "\": " + ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw EInOutError("Cannot read \"" + path + "\": " + ErrnoText(errno));
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  uint64_t size = 0;
  Fd fd = OpenRegularFile(path, size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Cannot read \"" + path + "\": " + ErrnoText(errno));
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

InputFile::InputFile(const std::string &path) : path_(path) {
  Fd fd = OpenRegularFile(path, size_);
  handle_ = fd.release();
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void InputFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) const {
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(static_cast<int>(handle_), bytes.data() + got, bytes.size() - got,
                        static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Cannot read \"" + path_ + "\": " + ErrnoText(errno));
    if (n == 0) throw EInOutError("Cannot read \"" + path_ + "\": the file became shorter while it was read");
    got += static_cast<size_t>(n);
  }
}

namespace {

// The temporary a save of base in dir writes: ".BASE.PID.XXXXXX" (mkostemp fills the X's).
std::string TempPrefix(const std::string &base, pid_t pid) {
  return "." + base + "." + std::to_string(pid) + ".";
}

// Removes the temporaries a save of base left in dir when its process died before the rename
// (killed outright): names of the form ".BASE.PID.XXXXXX", regular files of this user, whose
// process no longer exists. Anything else, a live process's temporary above all, stays.
void RemoveStaleTemporaries(const std::string &dir, const std::string &base) {
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::string head = "." + base + ".";
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= head.size() + 8 || name.compare(0, head.size(), head) != 0) continue;
    std::string rest = name.substr(head.size());  // PID.XXXXXX
    size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 9 || rest.size() - dot - 1 != 6) continue;
    if (rest.find_first_not_of("0123456789") != dot) continue;
    long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace

void ReplaceFileAtomically(const std::string &path,
                           std::initializer_list<std::span<const uint8_t>> parts) {
  std::string target = ToDiskPath(path);
  if (target.empty()) throw EFCreateError("Cannot create file \"" + path + "\". No such file or directory");
  // Replace a link's target rather than the link itself.
  char resolved[PATH_MAX];
  struct stat lst;
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // It would have this process replace any file the link names.
    if (IsPlantedLink(target))
      throw EFCreateError("Cannot create file \"" + path + "\". Permission denied");
    if (::realpath(target.c_str(), resolved) != nullptr) target = resolved;
  }

  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary's name is cut to leave room for the process number and the suffix.
  std::string short_base = base.substr(0, 200);
  std::string temp = (slash == std::string::npos ? std::string() : dir) + TempPrefix(short_base, ::getpid()) + "XXXXXX";

  mode_t mode = NewFileMode();
  struct stat st;
  bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing) {
    if (S_ISDIR(st.st_mode)) throw EFCreateError("Cannot create file \"" + path + "\". Is a directory");
    // A FIFO or a device is never replaced by a file (nor written to).
    if (!S_ISREG(st.st_mode)) throw EFCreateError("Cannot create file \"" + path + "\". Not a regular file");
    // A file the caller may not write is not replaced either, as writing it in place would fail.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      throw EFCreateError("Cannot create file \"" + path + "\". " + ErrnoText(errno));
    mode = st.st_mode & 07777;
  }
  RemoveStaleTemporaries(dir, short_base);

  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + ErrnoText(errno));
  try {
    for (auto part : parts) WriteAll(fd.get(), part, path);
    // The replaced file's owner and group stay when the process may give them (root may; others
    // keep at least the group when they belong to it, else their own). Before the mode, which a
    // change of owner would clear.
    if (replacing && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
      // the new file keeps the caller's owner and group
    }
    if (::fchmod(fd.get(), mode) != 0)
      throw EInOutError("Cannot set the permissions of \"" + path + "\": " + ErrnoText(errno));
    if (::fsync(fd.get()) != 0) throw EInOutError("Cannot flush \"" + path + "\": " + ErrnoText(errno));
    if (::close(fd.release()) != 0) throw EInOutError("Cannot write \"" + path + "\": " + ErrnoText(errno));
    if (::rename(name.data(), target.c_str()) != 0)
      throw EInOutError("Cannot replace \"" + path + "\": " + ErrnoText(errno));
  } catch (...) {
    ::unlink(name.data());
    throw;
  }
}

bool IsPlantedLink(const std::string &path) {
  struct stat link, folder;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  size_t cut = path.rfind('/');
  std::string dir = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
  return ::stat(dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
         (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

bool GiveNewFileMode(FileHandle handle) {
  return handle != kInvalidFile && ::fchmod(handle, NewFileMode()) == 0;
}

}  // namespace qv::platform
