// quorvane unzip: the Unzip chore's steps on one zip component, with a progress bar on a
// terminal, the component's messages on standard error and passwords asked on the terminal or
// read from a file.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "stop_signals.h"
#include "library/library.h"
#include "platform/exceptions.h"
#include "zip/core/facade/zip_component.h"

namespace qv::tools {
namespace {

enum class Asked { kAnswered, kNoTerminal, kStopped };

// Puts the terminal's saved modes back when the prompt ends, whichever way it ends.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) : fd_(fd) {
    saved_ok_ = tcgetattr(fd, &saved_) == 0;
    if (!saved_ok_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~QuietTerminal() {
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

// Reads one line from the terminal with echo off. A stop signal (Ctrl-C at the prompt) ends the
// wait: the prompt polls the terminal together with the signals' pipe.
Asked AskTerminal(const std::string &prompt, std::string &answer) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Asked::kNoTerminal;
  QuietTerminal quiet(fd);
  (void)!write(fd, prompt.data(), prompt.size());
  answer.clear();
  Asked result = Asked::kAnswered;
  for (;;) {
    if (StopSignals::Caught() != 0) {
      answer.clear();
      result = Asked::kStopped;
      break;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {StopSignals::WakeFd(), POLLIN, 0}};
    int ready = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;  // the pipe woke
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n' || c == '\r') break;
    answer.push_back(c);
  }
  (void)!write(fd, "\n", 1);
  return result;
}

// The first line of the file, read up to a bound: a file without a line end (a device, a
// huge file) is refused instead of filling the memory.
constexpr size_t kMaxPasswordLine = 4096;

bool ReadPasswordFile(const std::string &path, std::string &password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  password.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (password.size() >= kMaxPasswordLine) return false;
    password.push_back(static_cast<char>(c));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// Draws "[#####     ] items i/n  bytes" on standard error, at most every 100 ms.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Finish(); }

  void Update(uint32_t item, uint32_t items, int64_t done, int64_t total, bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr int kWidth = 30;
    int filled = total > 0 ? static_cast<int>(done * kWidth / total) : 0;
    if (filled > kWidth) filled = kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    int width = std::fprintf(stderr, "\r[%s] %u/%u items  %.1f/%.1f MB", bar.c_str(), item,
                             items, done / 1048576.0, total / 1048576.0);
    std::fflush(stderr);
    if (width > width_) width_ = width;
    drawn_ = true;
  }
  // Clears the bar's line so that a message starts on a clean line; two more columns for the
  // "^C" the terminal echoes after the bar when the user interrupts.
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", width_ + 2, "");
    drawn_ = false;
  }
  void Finish() {
    Clear();
    enabled_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  int width_ = 0;  // the widest line drawn, with its leading "\r"
  std::chrono::steady_clock::time_point last_{};
};

int Run(const Invocation &invocation);
const Command kCommand{
    "unzip", "ARCHIVE DESTDIR SPEC [--password-file FILE]",
    "Extract the matching entries of an archive.",
    "Extract the entries of ARCHIVE matching SPEC (\"*.*\" for all) into DESTDIR, keeping stored "
    "directories and replacing existing files. A password is asked on the terminal, or read from "
    "the first line of FILE; it is never taken from the command line. Exit status 0 only when no "
    "error was reported and every matching entry was extracted intact (warnings do not count).",
    {{"password-file", 0, "FILE", "Read the password from the first line of FILE."}},
    3,
    3,
    Run};
Registrar registrar(kCommand);

int Run(const Invocation &invocation) {
  const std::vector<std::string> &positional = invocation.operands;
  const bool have_password_file = invocation.Has("password-file");
  const std::string password_file = invocation.Value("password-file");
  std::string file_password;
  if (have_password_file && !ReadPasswordFile(password_file, file_password)) {
    std::fprintf(stderr, "quorvane unzip: cannot read password file '%s'\n",
                 password_file.c_str());
    return 2;
  }

  // A stop signal becomes the component's cancel: the engine stops at its next report, removes
  // the file it was writing and leaves the existing files as they were.
  StopSignals stop_signals;
  ProgressBar bar(isatty(STDERR_FILENO) != 0);
  auto zc = std::make_unique<zip::TZipComponent>(nullptr);
  // The command line prints what the component reports instead of showing message boxes, and
  // answers password requests itself, so that it never waits without a terminal.
  zc->Unattended = true;
  zc->OnMessage = [&](zip::TObject *, int32_t code, const std::string &message) {
    (void)code;
    bar.Clear();
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  zc->OnProgressDetails = [&](zip::TObject *, zip::TProgressDetails &details) {
    // Every kind but item bytes redraws at once; item bytes at most every 100 ms.
    bool force = details.ProgressKind != zip::ptItemBytes;
    bar.Update(static_cast<uint32_t>(details.ItemIndex), details.BatchFiles, details.BatchDone,
               details.BatchBytes, force);
  };
  zc->OnCheckTerminate = [](zip::TObject *, bool &abort) {
    if (StopSignals::Caught() != 0) abort = true;
  };
  zc->OnPasswordError = [&](zip::TObject *, bool, std::string &new_password,
                            const std::string &for_file, uint32_t &, zip::TMsgDlgBtn &action) {
    bar.Clear();
    std::string answer;
    Asked asked = have_password_file ? Asked::kNoTerminal
                                     : AskTerminal("Password for " + for_file + ": ", answer);
    if (asked == Asked::kStopped) {
      action = zip::mbAbort;  // the whole extraction ends
      return;
    }
    if (asked == Asked::kNoTerminal || answer.empty()) {
      action = zip::mbCancel;  // no (further) password: the entry is skipped
      return;
    }
    new_password = answer;
  };
  if (have_password_file) zc->SetPassword(file_password);

  int status = -1;
  try {
    library::UnzipWith(*zc, positional[0], positional[1], positional[2]);
  } catch (const Exception &e) {
    bar.Clear();
    std::fprintf(stderr, "quorvane unzip: %s: %s\n", e.ClassName(), e.Message().c_str());
    status = 1;
  }
  bar.Finish();
  if (int signal = StopSignals::Caught(); signal != 0) {
    std::fprintf(stderr, "quorvane unzip: stopped by %s\n", StopSignals::Name(signal));
    return StopSignals::ExitStatus(signal);
  }
  if (status >= 0) return status;
  std::fprintf(stdout, "%d entries extracted\n", zc->Worker().ExtractedCount);
  // The host's rule: warnings alone (trailing bytes, a moved directory) are no failure.
  return zc->Outcome().Failed() ? 1 : 0;
}

}  // namespace
}  // namespace qv::tools
