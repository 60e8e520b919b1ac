// quorvane.exe's console forms on a console of the test's own: the no-echo password prompt fed
// through the console's input queue, Ctrl-C at the prompt, and which descriptors are terminals.
#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/system.h"
#include "stop_signals.h"
#include "system.h"
#include "terminal.h"

namespace qv::tools {
namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // A console of the test's own: under CTest the process has none. Wine makes one only with a
    // display (scripts/windows-test.sh gives it a virtual one).
    FreeConsole();
    if (AllocConsole() == 0) GTEST_SKIP() << "no console can be made here";
    in_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in_, INVALID_HANDLE_VALUE);
    ASSERT_NE(out_, INVALID_HANDLE_VALUE);
    if (GetConsoleMode(in_, &mode_) == 0) GTEST_SKIP() << "no console input here";
  }
  void TearDown() override {
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    FreeConsole();
  }

  // Queues what a user types.
  void Type(const std::wstring &keys) {
    std::vector<INPUT_RECORD> records;
    for (wchar_t c : keys) {
      for (BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : c == L'\b' ? VK_BACK : 0;
        r.Event.KeyEvent.uChar.UnicodeChar = c;
        records.push_back(r);
      }
    }
    DWORD written = 0;
    ASSERT_NE(WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written), 0);
    ASSERT_EQ(written, records.size());
  }

  // The console's text on its first lines.
  std::string Screen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    std::string text(static_cast<std::size_t>(info.dwSize.X) * 5, ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(out_, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    text.resize(read);
    return text;
  }

  DWORD Mode() {
    DWORD mode = 0;
    GetConsoleMode(in_, &mode);
    return mode;
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD mode_ = 0;
};

TEST_F(Console, PromptReadsALineUnechoedAndRestoresTheMode) {
  // Typed before the prompt: dropped, as the POSIX prompt drops what was typed ahead.
  Type(L"early\r");
  std::thread user([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type(L"s3cx\bret pass\r");  // with a mistake taken back
  });
  std::string answer;
  const Asked asked = AskTerminal("Password for 'a.txt': ", answer);
  user.join();
  EXPECT_EQ(asked, Asked::kAnswered);
  EXPECT_EQ(answer, "s3cret pass");
  EXPECT_EQ(Mode(), mode_);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Password for 'a.txt': "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
}

TEST_F(Console, CtrlCStopsThePromptAndTheCommand) {
  std::string answer = "left over";
  Asked asked;
  int caught;
  {
    StopSignals stops;
    std::thread user([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    });
    asked = AskTerminal("Password: ", answer);
    user.join();
    caught = StopSignals::Caught();
  }
  EXPECT_EQ(asked, Asked::kStopped);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(caught, SIGINT);
  EXPECT_STREQ(StopSignals::Name(caught), "Ctrl-C");
  EXPECT_EQ(StopSignals::ExitStatus(caught), 130);
  EXPECT_EQ(Mode(), mode_);
}

TEST_F(Console, OnlyTheConsoleIsATerminal) {
  const int console = _open_osfhandle(reinterpret_cast<intptr_t>(out_), _O_WRONLY);
  ASSERT_GE(console, 0);
  EXPECT_TRUE(IsTerminal(console));
  EXPECT_GT(TerminalColumns(console), 0);
  // The NUL device is a character device (the C library's isatty says yes), a file is a file.
  const int nul = _open("NUL", _O_WRONLY);
  std::FILE *file = std::tmpfile();
  ASSERT_GE(nul, 0);
  ASSERT_NE(file, nullptr);
  for (int fd : {nul, _fileno(file)}) {
    EXPECT_FALSE(IsTerminal(fd)) << fd;
    EXPECT_EQ(TerminalColumns(fd), 0) << fd;
  }
  _close(nul);
  std::fclose(file);
  out_ = INVALID_HANDLE_VALUE;  // closed with its descriptor
  _close(console);
}

}  // namespace
}  // namespace qv::tools
