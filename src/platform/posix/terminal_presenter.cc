// The terminal presenter: a dialog drawn as lines of text on /dev/tty, answered by one key.
// The terminal is put in non-canonical, no-echo mode for the answer and restored afterwards, also
// when a signal ends the wait; output is written without blocking, so a terminal that stops
// reading cannot hang the caller.
#include "platform/terminal_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/codepage.h"

namespace qv::platform {
namespace {

constexpr int kOutputTimeoutMs = 3000;   // a terminal that takes nothing for this long is dead
constexpr int kEscapeSequenceMs = 30;    // bytes after ESC within this time belong to a key sequence
constexpr int kDefaultColumns = 80;
constexpr int kButtonCount = QUORVANE_BUTTON_HELP;  // Help is never shown
constexpr char kEscape = 0x1b;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7f;
constexpr char kKillLine = 0x15;  // Ctrl-U

// Closes a descriptor on scope exit.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The signals that end a process from the keyboard or with its session. While a dialog waits
// they are caught, so that the terminal's modes are back before the signal takes its course.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_wake_write = -1;

void NoteDialogSignal(int signal) {
  int saved_errno = errno;
  if (g_caught == 0) g_caught = signal;
  int fd = g_wake_write;
  if (fd >= 0) (void)!::write(fd, "", 1);
  errno = saved_errno;
}

// For the lifetime of the object the stop signals (those not ignored) are noted and wake
// WakeFd(). Release() puts the previous handlers back and then sends a caught signal again to
// the process, so that the disposition that was in place (ending the process, or the host's
// own handler) takes effect with the terminal already restored. Dialogs are serialised: the
// handlers and their pipe exist once in the process.
class SignalWatch {
 public:
  SignalWatch() : lock_(Mutex()) {
    g_caught = 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_ = fds[0];
      g_wake_write = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = NoteDialogSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (::sigaction(kStopSignals[i], nullptr, &previous_[i]) != 0) continue;
      if (previous_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
  }
  ~SignalWatch() { Release(); }
  SignalWatch(const SignalWatch &) = delete;
  SignalWatch &operator=(const SignalWatch &) = delete;

  int WakeFd() const { return wake_read_; }
  bool Caught() const { return g_caught != 0; }

  void Release() {
    if (released_) return;
    released_ = true;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      if (installed_[i]) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    int fd = g_wake_write;
    g_wake_write = -1;
    if (fd >= 0) ::close(fd);
    if (wake_read_ >= 0) ::close(wake_read_);
    wake_read_ = -1;
    // The whole process, not this thread: the host may keep the signal blocked here.
    if (int signal = g_caught; signal != 0) ::kill(::getpid(), signal);
  }

 private:
  static std::mutex &Mutex() {
    static std::mutex m;
    return m;
  }

  std::lock_guard<std::mutex> lock_;
  struct sigaction previous_[std::size(kStopSignals)] = {};
  bool installed_[std::size(kStopSignals)] = {};
  int wake_read_ = -1;
  bool released_ = false;
};

// Raw mode for the lifetime of the object; the previous modes and flags come back afterwards.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // signals (Ctrl-C) stay as they are
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved_flags_ = ::fcntl(fd, F_GETFL);
    ok_ = ::tcsetattr(fd, TCSANOW, &raw) == 0 && saved_flags_ >= 0 &&
          ::fcntl(fd, F_SETFL, saved_flags_ | O_NONBLOCK) == 0;
  }
  ~RawMode() {
    if (saved_flags_ >= 0) ::fcntl(fd_, F_SETFL, saved_flags_);
    ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  termios saved_{};
  int saved_flags_ = -1;
  bool ok_ = false;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, kOutputTimeoutMs);
    if (ready <= 0 && !(ready < 0 && errno == EINTR)) return false;
  }
  return true;
}

// One byte of input; nullopt at end of input, on an error or once `wake_fd` is readable (a stop
// signal). Waits `timeout_ms` (-1: forever).
std::optional<char> ReadByte(int fd, int wake_fd, int timeout_ms, bool &timed_out) {
  timed_out = false;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready == 0) {
      timed_out = true;
      return std::nullopt;
    }
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0 && p[1].revents != 0) return std::nullopt;  // a stop signal
    if (ready > 0 && (p[0].revents & POLLIN) == 0) return std::nullopt;  // hung up
  }
}

int Columns(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return kDefaultColumns;
}

// Lines of at most `columns` characters, broken at blanks where possible.
std::string Wrap(std::string_view text, int columns) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    for (;;) {
      size_t pos = 0, count = 0, last_blank = std::string_view::npos;
      while (pos < line.size() && count < static_cast<size_t>(columns)) {
        if (line[pos] == ' ') last_blank = pos;
        pos += CharUnitLength(line, pos);
        ++count;
      }
      if (pos >= line.size()) {
        out.append(line);
        break;
      }
      size_t cut = last_blank != std::string_view::npos && last_blank > 0 ? last_blank : pos;
      out.append(line.substr(0, cut));
      out += "\r\n";
      line.remove_prefix(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
    }
    out += "\r\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

struct Choice {
  int button;
  std::string caption;
  char key;  // lower-case access key, or 0
};

std::vector<Choice> Choices(const DialogRequest &request) {
  std::vector<Choice> choices;
  bool taken[128] = {};
  for (int b = 0; b < kButtonCount; ++b) {
    if ((request.buttons >> b & 1u) == 0) continue;
    Choice c{b, TerminalSafeText(ButtonCaption(request, b), 256), 0};
    size_t amp = c.caption.find('&');
    if (amp != std::string::npos && amp + 1 < c.caption.size()) {
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(c.caption[amp + 1])));
      if (std::isalnum(static_cast<unsigned char>(k)) && !taken[static_cast<unsigned char>(k)]) {
        c.key = k;
        taken[static_cast<unsigned char>(k)] = true;
      }
    }
    choices.push_back(std::move(c));
  }
  // Captions without a usable access key get their first free letter.
  for (Choice &c : choices) {
    if (c.key != 0) continue;
    for (char ch : c.caption) {
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (k >= 'a' && k <= 'z' && !taken[static_cast<unsigned char>(k)]) {
        c.key = k;
        taken[static_cast<unsigned char>(k)] = true;
        break;
      }
    }
  }
  return choices;
}

// "&Yes" shown as "[Y]es"; the key is bracketed where it first occurs.
std::string Label(const Choice &c) {
  std::string plain;
  for (size_t i = 0; i < c.caption.size(); ++i) {
    if (c.caption[i] == '&' && i + 1 < c.caption.size()) ++i;
    plain += c.caption[i];
  }
  if (c.key == 0) return plain;
  for (size_t i = 0; i < plain.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(plain[i])) == c.key)
      return plain.substr(0, i) + "[" + plain[i] + "]" + plain.substr(i + 1);
  return plain;
}

bool HasButton(const DialogRequest &r, int b) { return b >= 0 && b < kButtonCount && (r.buttons >> b & 1u) != 0; }

std::string Screen(const DialogRequest &request, const std::vector<Choice> &choices, int columns) {
  std::string s;
  if (request.beep) s += '\a';
  s += "\r\n== " + TerminalSafeText(request.title, 1024) + " ==\r\n";
  s += Wrap(TerminalSafeText(request.message, kTerminalMessageLimit), columns);
  std::string row;
  for (size_t i = 0; i < choices.size(); ++i) {
    std::string label = std::to_string(i + 1) + " " + Label(choices[i]);
    row += choices[i].button == request.default_button ? "<" + label + ">" : " " + label + " ";
    row += ' ';
  }
  if (!row.empty()) s += row + "\r\n";
  std::string hint;
  auto name = [&](int b) {
    Choice c{b, TerminalSafeText(ButtonCaption(request, b), 256), 0};
    std::string label = Label(c);
    return label;
  };
  if (HasButton(request, request.default_button)) hint += "Enter: " + name(request.default_button);
  if (HasButton(request, request.cancel_button)) hint += (hint.empty() ? "" : ", ") + std::string("Escape: ") + name(request.cancel_button);
  if (!hint.empty()) s += "(" + hint + ")\r\n";
  return s;
}

}  // namespace

std::string TerminalSafeText(std::string_view text, size_t limit) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size() && out.size() < limit) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += (b < 0x20 && b != '\n' && b != '\t') || b == 0x7f ? '?' : b == '\t' ? ' ' : static_cast<char>(b);
      ++pos;
      continue;
    }
    // A well-formed UTF-8 character passes unless it is a C1 control (C2 80 to C2 9F).
    size_t n = std::max<size_t>(Utf8CharLength(text, pos), 1);
    bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
    if (n == 1 || c1) {
      out += '?';
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
  if (pos < text.size()) out += "\n[... " + std::to_string(text.size() - pos) + " more bytes not shown]";
  return out;
}

namespace {

// Draws the dialog on `fd`, already in raw mode, and reads keys until an answer. False when the
// terminal ends, fails or `wake_fd` wakes (a stop signal).
bool Converse(int fd, int wake_fd, const DialogRequest &request, DialogAnswer &answer) {
  std::vector<Choice> choices = Choices(request);
  if (!WriteAll(fd, Screen(request, choices, Columns(fd)))) return false;

  bool password = request.kind == QUORVANE_DIALOG_PASSWORD;
  std::string entry;
  if (password && !WriteAll(fd, "Password: ")) return false;
  bool timed_out = false;
  for (;;) {
    std::optional<char> c = ReadByte(fd, wake_fd, -1, timed_out);
    if (!c) {
      explicit_bzero(entry.data(), entry.size());
      return false;
    }
    int chosen = -1;
    if (*c == '\r' || *c == '\n') {
      if (HasButton(request, request.default_button)) chosen = request.default_button;
      else if (password) chosen = QUORVANE_BUTTON_OK;
    } else if (*c == kEscape) {
      // A key sequence (arrows, function keys) arrives at once; a lone Escape does not.
      std::optional<char> next = ReadByte(fd, wake_fd, kEscapeSequenceMs, timed_out);
      if (next) {
        while (next && (*next == '[' || *next == 'O' || (*next >= '0' && *next <= '9') || *next == ';'))
          next = ReadByte(fd, wake_fd, kEscapeSequenceMs, timed_out);
        continue;
      }
      if (!timed_out) return false;
      if (HasButton(request, request.cancel_button)) {
        chosen = request.cancel_button;
        explicit_bzero(entry.data(), entry.size());
        entry.clear();
      }
    } else if (password) {
      if (*c == kDelete || *c == kBackspace) {
        if (!entry.empty()) {
          // Remove the last character unit, which may be several bytes.
          size_t last = 0;
          for (size_t pos = 0; pos < entry.size(); pos += CharUnitLength(entry, pos)) last = pos;
          entry.resize(last);
          if (!WriteAll(fd, "\b \b")) return false;
        }
      } else if (*c == kKillLine) {
        std::string erase;
        for (size_t i = CharUnitCount(entry); i > 0; --i) erase += "\b \b";
        entry.clear();
        if (!WriteAll(fd, erase)) return false;
      } else if (static_cast<unsigned char>(*c) >= 0x20) {
        bool continuation = (static_cast<unsigned char>(*c) & 0xC0) == 0x80;
        if (continuation || CharUnitCount(entry) < request.password_max_length) {
          entry += *c;
          if (!continuation && !WriteAll(fd, "*")) return false;
        }
      }
    } else if (*c >= '1' && *c <= '9' && static_cast<size_t>(*c - '1') < choices.size()) {
      chosen = choices[*c - '1'].button;
    } else {
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
      for (const Choice &choice : choices)
        if (choice.key != 0 && choice.key == k) chosen = choice.button;
    }
    if (chosen < 0) continue;
    WriteAll(fd, "\r\n");
    answer.modal_result = ButtonResult(chosen);
    answer.password = password && chosen != request.cancel_button ? entry : std::string();
    explicit_bzero(entry.data(), entry.size());
    return true;
  }
}

}  // namespace

bool PresentOnTerminalFd(int fd, const DialogRequest &request, DialogAnswer &answer) {
  // Destroyed in reverse: the terminal's modes come back before a caught signal is sent on.
  SignalWatch watch;
  RawMode raw(fd);
  if (!raw.ok()) return false;
  return Converse(fd, watch.WakeFd(), request, answer);
}

bool PresentOnTerminal(const DialogRequest &request, DialogAnswer &answer) {
  FdCloser tty{::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (tty.fd < 0) return false;
  // A process in the background would be stopped by its first read; it answers headless.
  if (::tcgetpgrp(tty.fd) != ::getpgrp()) return false;
  return PresentOnTerminalFd(tty.fd, request, answer);
}

}  // namespace qv::platform
