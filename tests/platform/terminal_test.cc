// The terminal presenter on real pseudo-terminals: keys answer buttons, Enter and Escape take
// the default and cancel roles, a password is masked, hostile or huge texts neither reach the
// terminal raw nor block it, and /dev/tty is used when it is the controlling terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/dialog.h"
#include "platform/terminal_presenter.h"

namespace qv::platform {
namespace {

// Reads what the presenter wrote until `marker` shows up (or five seconds pass).
std::string ReadUntil(int master, const std::string &marker, std::string &seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  return seen;
}

void Drain(int master, std::string &seen) {
  pollfd p{master, POLLIN, 0};
  char buf[4096];
  while (::poll(&p, 1, 50) > 0) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
}

struct Session {
  bool presented = false;
  DialogAnswer answer;
  std::string output;
};

// Runs the presenter on the slave side of a new pseudo-terminal and types `keys` once the
// prompt is drawn (`keys` may hold several chunks separated by a pause).
Session RunOnPty(const DialogRequest &request, const std::vector<std::string> &keys, const std::string &marker) {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Session s;
  std::thread presenter([&] { s.presented = PresentOnTerminalFd(slave, request, s.answer); });
  ReadUntil(master, marker, s.output);
  for (const std::string &chunk : keys) {
    EXPECT_EQ(::write(master, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Drain(master, s.output);
  }
  presenter.join();
  Drain(master, s.output);
  ::close(slave);
  ::close(master);
  return s;
}

DialogRequest Request(std::initializer_list<int> buttons, int default_button, int cancel_button) {
  DialogRequest r;
  r.title = "Question";
  r.message = "Overwrite the file?";
  r.buttons = 0;
  for (int b : buttons) r.buttons = static_cast<uint16_t>(r.buttons | 1u << b);
  r.default_button = default_button;
  r.cancel_button = cancel_button;
  return r;
}

TEST(TerminalTest, KeysAnswerButtons) {
  enum { Y = QUORVANE_BUTTON_YES, N = QUORVANE_BUTTON_NO, OK = QUORVANE_BUTTON_OK, C = QUORVANE_BUTTON_CANCEL,
         A = QUORVANE_BUTTON_ABORT, R = QUORVANE_BUTTON_RETRY, I = QUORVANE_BUTTON_IGNORE,
         ALL = QUORVANE_BUTTON_ALL, N2A = QUORVANE_BUTTON_NO_TO_ALL, Y2A = QUORVANE_BUTTON_YES_TO_ALL };
  struct Row {
    DialogRequest request;
    std::vector<std::string> keys;
    int result;
  };
  const Row rows[] = {
      {Request({OK, C}, OK, C), {"\r"}, QUORVANE_RESULT_OK},
      {Request({OK, C}, OK, C), {"\x1b"}, QUORVANE_RESULT_CANCEL},
      {Request({OK, C}, OK, C), {"C"}, QUORVANE_RESULT_CANCEL},
      {Request({Y, N}, Y, N), {"n"}, QUORVANE_RESULT_NO},
      {Request({Y, N}, Y, N), {"\n"}, QUORVANE_RESULT_YES},
      {Request({Y, N}, Y, N), {"\x1b"}, QUORVANE_RESULT_NO},
      // No cancel role: Escape does nothing; other keys that name no button neither.
      {Request({A, R, I}, R, -1), {"\x1b", "z", "i"}, QUORVANE_RESULT_IGNORE},
      {Request({A, R, I}, R, -1), {"\r"}, QUORVANE_RESULT_RETRY},
      // An arrow key is a sequence, not an Escape.
      {Request({OK, C}, OK, C), {"\x1b[A", "\r"}, QUORVANE_RESULT_OK},
      // Captions without "&" get a free letter; numbers pick buttons in order.
      {Request({ALL, N2A, Y2A}, -1, -1), {"y"}, QUORVANE_RESULT_YES_TO_ALL},
      {Request({ALL, N2A, Y2A}, -1, -1), {"2"}, QUORVANE_RESULT_NO_TO_ALL},
  };
  for (const Row &row : rows) {
    Session s = RunOnPty(row.request, row.keys, "Overwrite");
    ASSERT_TRUE(s.presented) << row.keys[0];
    EXPECT_EQ(s.answer.modal_result, row.result) << row.keys[0];
    EXPECT_NE(s.output.find("Question"), std::string::npos);
  }
}

TEST(TerminalTest, DrawsAccessKeysRolesAndBell) {
  DialogRequest r = Request({QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO}, QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO);
  r.captions = {"&Ja", "&Nein"};
  r.beep = true;
  Session s = RunOnPty(r, {"j"}, "Nein");
  ASSERT_TRUE(s.presented);
  EXPECT_EQ(s.answer.modal_result, QUORVANE_RESULT_YES);
  EXPECT_NE(s.output.find("[J]a"), std::string::npos) << s.output;
  EXPECT_NE(s.output.find("[N]ein"), std::string::npos);
  EXPECT_NE(s.output.find('\a'), std::string::npos);
  r.beep = false;
  s = RunOnPty(r, {"n"}, "Nein");
  EXPECT_EQ(s.output.find('\a'), std::string::npos);
}

TEST(TerminalTest, PasswordIsMasked) {
  DialogRequest r = Request({QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL}, QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL);
  r.kind = QUORVANE_DIALOG_PASSWORD;
  r.password_max_length = 8;
  Session s = RunOnPty(r, {"s3x\x7f", "cr\xc3\xa9t", "\r"}, "Password: ");
  ASSERT_TRUE(s.presented);
  EXPECT_EQ(s.answer.modal_result, QUORVANE_RESULT_OK);
  EXPECT_EQ(s.answer.password, "s3cr\xc3\xa9t");
  EXPECT_EQ(s.output.find("s3"), std::string::npos) << s.output;  // never echoed
  EXPECT_NE(s.output.find("***\b \b****"), std::string::npos);  // one star a character, even for two bytes

  s = RunOnPty(r, {"0123456789abc\r"}, "Password: ");  // cut at the length limit
  EXPECT_EQ(s.answer.password, "01234567");
  s = RunOnPty(r, {"secret", "\x1b"}, "Password: ");
  EXPECT_EQ(s.answer.modal_result, QUORVANE_RESULT_CANCEL);
  EXPECT_EQ(s.answer.password, "");
}

TEST(TerminalTest, HostileAndHugeTextsAreShownSafely) {
  DialogRequest r = Request({QUORVANE_BUTTON_OK}, QUORVANE_BUTTON_OK, -1);
  r.title = "\x1b]0;evil\x07";
  r.message = std::string(1 << 20, 'w');
  r.message.replace(0, 14, "\x1b[31mred \xc2\x9b\xff");
  r.message[5000] = ' ';
  auto start = std::chrono::steady_clock::now();
  Session s = RunOnPty(r, {"\r"}, "Enter: OK");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(s.presented);
  EXPECT_EQ(s.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(s.output.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(s.output.find("more bytes not shown"), std::string::npos);
  EXPECT_LT(s.output.size(), 3 * kTerminalMessageLimit);

  EXPECT_EQ(TerminalSafeText("a\tb\nc\r\x7f\xe8\xa1\xa8\xe8", 100), "a b\nc??\xe8\xa1\xa8?");
  EXPECT_EQ(TerminalSafeText("", 10), "");
}

TEST(TerminalTest, NoTerminalOrClosedTerminalFallsBack) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  DialogAnswer answer;
  answer.modal_result = 42;
  EXPECT_FALSE(PresentOnTerminalFd(fds[0], Request({QUORVANE_BUTTON_OK}, QUORVANE_BUTTON_OK, -1), answer));
  EXPECT_EQ(answer.modal_result, 42);
  ::close(fds[0]);
  ::close(fds[1]);

  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  bool presented = true;
  std::thread t([&] { presented = PresentOnTerminalFd(slave, Request({QUORVANE_BUTTON_OK}, QUORVANE_BUTTON_OK, -1), answer); });
  std::string seen;
  ReadUntil(master, "Enter", seen);
  ::close(master);  // the terminal goes away before an answer
  t.join();
  EXPECT_FALSE(presented);
  ::close(slave);
}

TEST(TerminalTest, ControllingTerminalAnswersThroughDevTty) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child the pseudo-terminal is the controlling terminal, so /dev/tty opens.
    DialogAnswer answer;
    DialogRequest r = Request({QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO}, QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO);
    bool presented = PresentOnTerminal(r, answer);
    ::_exit(presented ? answer.modal_result : 100);
  }
  std::string seen;
  ReadUntil(master, "Escape", seen);
  ASSERT_EQ(::write(master, "n", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), QUORVANE_RESULT_NO) << seen;
}

DialogRequest PasswordRequest() {
  DialogRequest r = Request({QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL}, QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL);
  r.kind = QUORVANE_DIALOG_PASSWORD;
  r.password_max_length = 8;
  return r;
}

bool Quiet(int tty) {
  termios t{};
  return ::tcgetattr(tty, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0;
}

// A stop signal at the password prompt of a process whose terminal it is: the process ends by
// the signal (Ctrl-C typed, or sent), as it would without the dialog, but with the terminal's
// modes back; an ignored signal stays ignored and the prompt goes on.
TEST(TerminalTest, StopSignalEndsTheProcessWithTheTerminalRestored) {
  struct Row {
    int signal;
    bool typed;    // Ctrl-C on the keyboard rather than kill()
    bool ignored;  // the process ignores the signal
  };
  const Row rows[] = {{SIGINT, true, false}, {SIGINT, false, false}, {SIGQUIT, false, false},
                      {SIGTERM, false, false}, {SIGHUP, false, false}, {SIGHUP, false, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "signal " << row.signal << (row.typed ? " typed" : "")
                                    << (row.ignored ? " ignored" : ""));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(row.signal, row.ignored ? SIG_IGN : SIG_DFL);
      DialogAnswer answer;
      bool presented = PresentOnTerminal(PasswordRequest(), answer);
      ::_exit(presented ? answer.modal_result : 100);
    }
    std::string seen;
    ReadUntil(master, "Password: ", seen);
    ASSERT_EQ(::write(master, "se", 2), 2);
    Drain(master, seen);
    EXPECT_TRUE(Quiet(slave));
    if (row.typed)
      ASSERT_EQ(::write(master, "\x03", 1), 1);
    else
      ::kill(pid, row.signal);
    if (row.ignored) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(::write(master, "\r", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    ::close(slave);
    ::close(master);
    if (row.ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), QUORVANE_RESULT_OK);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), row.signal);
    }
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  }
}

volatile sig_atomic_t host_handler_calls = 0;
void HostHandler(int) { host_handler_calls = host_handler_calls + 1; }

// A host with a handler of its own: the dialog ends without an answer, the terminal's modes
// are back, and the signal reaches the host's handler, which is in place again.
TEST(TerminalTest, StopSignalReachesTheHostsHandler) {
  struct sigaction host {}, previous{};
  host.sa_handler = HostHandler;
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &host, &previous), 0);
  host_handler_calls = 0;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int flags = ::fcntl(slave, F_GETFL);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  DialogAnswer answer;
  answer.modal_result = 42;
  std::promise<bool> done;
  std::thread presenter([&] { done.set_value(PresentOnTerminalFd(slave, PasswordRequest(), answer)); });
  std::string seen;
  ReadUntil(master, "Password: ", seen);
  ::kill(::getpid(), SIGTERM);
  std::future<bool> result = done.get_future();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the dialog still waits after the signal";
    ASSERT_EQ(::write(master, "\r", 1), 1);
  }
  bool presented = result.get();
  presenter.join();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  int flags_after = ::fcntl(slave, F_GETFL);
  struct sigaction now {};
  ::sigaction(SIGTERM, &previous, &now);
  ::close(slave);
  ::close(master);
  EXPECT_FALSE(presented);
  EXPECT_EQ(answer.modal_result, 42);
  EXPECT_EQ(host_handler_calls, 1);
  EXPECT_EQ(now.sa_handler, &HostHandler);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(flags_after, flags);
}

TEST(TerminalTest, HeadlessAnswerNeverBlocks) {
  DialogAnswer a = PresentHeadless(Request({QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO}, QUORVANE_BUTTON_YES, QUORVANE_BUTTON_NO));
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_NO);
  a = PresentHeadless(Request({QUORVANE_BUTTON_ABORT, QUORVANE_BUTTON_RETRY}, QUORVANE_BUTTON_RETRY, -1));
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_RETRY);
  a = PresentHeadless(Request({}, -1, -1));
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_OK);
  EXPECT_EQ(a.password, "");

  // Standard error is a pipe nobody reads, already full: a huge message still does not block.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string fill(65536, 'f');
  while (::write(fds[1], fill.data(), fill.size()) > 0) {
  }
  ::fcntl(fds[1], F_SETFL, 0);  // blocking again, as a host's standard error would be
  int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  DialogRequest big = Request({QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL}, QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL);
  big.message = std::string(1 << 20, 'm');
  auto start = std::chrono::steady_clock::now();
  a = PresentHeadless(big);
  auto took = std::chrono::steady_clock::now() - start;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(a.modal_result, QUORVANE_RESULT_CANCEL);
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace qv::platform
