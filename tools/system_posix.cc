// The commands' system calls on POSIX.
#include "system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "stop_signals.h"

namespace qv::tools {
namespace {

// Puts the terminal's saved modes back when the prompt ends, whichever way it ends.
class QuietTerminal {
 public:
  // Takes over fd: the destructor closes it even when the modes could not be read, in which case
  // they are neither changed nor put back.
  explicit QuietTerminal(int fd) : fd_(fd) {
    saved_ok_ = tcgetattr(fd, &saved_) == 0;
    if (!saved_ok_) return;
    termios quiet = saved_;
    // Only the echo goes off. ISIG is left as it was, so Ctrl-C still raises its signal where the
    // terminal had that on, and ICANON leaves the editing of the line to the terminal.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~QuietTerminal() {
    // TCSAFLUSH also drops input that was not read, so the rest of an abandoned answer does not
    // reach whatever reads the terminal next.
    if (saved_ok_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    close(fd_);
  }
  QuietTerminal(const QuietTerminal &) = delete;
  QuietTerminal &operator=(const QuietTerminal &) = delete;

 private:
  int fd_;
  termios saved_{};
  bool saved_ok_ = false;
};

}  // namespace

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNonDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string WhyUnreadable(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  // Told from stat alone, before the open below, which would wait for a writer on a FIFO. The open
  // then finds what stat cannot tell, such as a missing permission.
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::string OpenFailure(const std::string &path) {
  // With O_NONBLOCK the open of a FIFO returns at once instead of waiting for a writer; fstat then
  // looks at the very file that was opened.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0;
  close(fd);
  if (ok && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (ok && !S_ISREG(st.st_mode)) return "not a regular file";
  return {};
}

std::string WhyUncreatable(const std::string &path) {
  struct stat st {};
  // A trailing slash can only name a folder, so "out/" is refused even when nothing is there yet.
  if (!path.empty() && path.back() == '/') return std::strerror(EISDIR);
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  std::string::size_type slash = path.rfind('/');
  // The folder that would hold the file: "f" gives ".", "/f" gives "/", "a/b/f" gives "a/b".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  // A new entry needs both write and search permission on its folder.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

std::string MakeDirectoryFailure(const std::string &path) {
  // The search starts at 1 so that a leading slash yields no empty part: "/a/b" is made as "/a",
  // then "/a/b". At the last part end is npos, and substr takes the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
    // EEXIST is also what a file in the way gives, so only this test tells it from a folder that
    // was already there.
    if (!IsDirectory(part)) return std::strerror(ENOTDIR);
    if (end == std::string::npos) return {};
  }
}

SmallFile ReadSmallFile(const std::string &path, std::size_t max_bytes, std::string &text, std::string &why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return SmallFile::kCannotOpen;
  }
  text.clear();
  SmallFile result = SmallFile::kRead;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    result = SmallFile::kCannotRead;
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    result = SmallFile::kCannotRead;
  } else if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    // No reason is set here: the result itself says what is wrong, and text stays empty.
    result = SmallFile::kTooLarge;
  }
  if (result == SmallFile::kRead) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may return less than asked, so the loop goes on to the size fstat gave. A file that
    // shrank meanwhile ends it early with n == 0, and text is cut to what came; bytes added since
    // are not read.
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        result = SmallFile::kCannotRead;
      }
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  close(fd);
  return result;
}

void SetBinaryOutput(std::FILE *) {}

// A stop signal (Ctrl-C at the prompt) ends the wait: the prompt polls the terminal together
// with the signals' pipe.
Asked AskTerminal(const std::string &prompt, std::string &answer) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Asked::kNoTerminal;
  // From here on the destructor restores the modes and closes fd on every return.
  QuietTerminal quiet(fd);
  (void)!write(fd, prompt.data(), prompt.size());
  answer.clear();
  Asked result = Asked::kAnswered;
  for (;;) {
    // Looked at before each wait, so a stop caught before the prompt ends it too. One that arrives
    // between this test and poll has left a byte in the pipe, which makes poll return at once.
    if (StopSignals::Caught() != 0) {
      answer.clear();
      result = Asked::kStopped;
      break;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {StopSignals::WakeFd(), POLLIN, 0}};
    // Without a pipe only the terminal is polled; a signal then ends the wait through EINTR.
    int ready = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A hangup or an error goes on to read, which reports it; skipping it here would spin, as poll
    // would return at once again.
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;  // the pipe woke
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // The line end is not stored. End of input and a read error end the prompt as well, with the
    // bytes read so far as the answer.
    if (n != 1 || c == '\n' || c == '\r') break;
    answer.push_back(c);
  }
  (void)!write(fd, "\n", 1);
  return result;
}

}  // namespace qv::tools
