// The commands' system calls on Windows: paths are the system's ANSI byte strings, reached
// through the platform layer's host paths; the reasons are the system's texts.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "platform/path_strings.h"
#include "platform/win32/system.h"
#include "platform/win32/util.h"
#include "stop_signals.h"
#include "stop_signals_win32.h"
#include "system.h"

// The command line's arguments as they were typed: a pattern such as *.txt goes to the command,
// not expanded against the current folder by the C library's start-up code.
extern "C" {
int _dowildcard = 0;
}

namespace qv::tools {
namespace {

// The system's text for an error, as the end of a sentence of ours.
std::string Reason(DWORD code) {
  std::string text = platform::win32::ErrorText(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string Host(const std::string &path) { return platform::win32::Backslashes(platform::HostPath(path)); }

// The file at path opened for reading (shared with readers and writers), or INVALID_HANDLE_VALUE
// with `why` set; a directory, a device or a pipe is refused.
HANDLE OpenRegular(const std::string &path, std::string &why, bool &opened) {
  opened = false;
  const std::string host = Host(path);
  const DWORD attributes = host.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    why = Reason(host.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = std::strerror(EISDIR);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileA(host.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = Reason(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  opened = true;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    why = "not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Puts the console's input mode back and closes its handles when the prompt ends, whichever
// way it ends.
class QuietConsole {
 public:
  QuietConsole() {
    in_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (in_ == INVALID_HANDLE_VALUE || GetConsoleMode(in_, &saved_) == 0) return;
    out_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    saved_ok_ = true;
    // Keys one by one, nothing echoed, Ctrl-C and Ctrl-Break to the control handler (as stops);
    // what was typed ahead is dropped.
    SetConsoleMode(in_, ENABLE_PROCESSED_INPUT);
    FlushConsoleInputBuffer(in_);
  }
  ~QuietConsole() {
    if (saved_ok_) SetConsoleMode(in_, saved_);
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  QuietConsole(const QuietConsole &) = delete;
  QuietConsole &operator=(const QuietConsole &) = delete;

  bool Open() const { return saved_ok_; }
  HANDLE In() const { return in_; }
  void Write(const std::string &text) const {
    DWORD written = 0;
    if (out_ != INVALID_HANDLE_VALUE) WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD saved_ = 0;
  bool saved_ok_ = false;
};

}  // namespace

bool IsDirectory(const std::string &path) { return platform::DirectoryExists(path); }

bool IsNonDirectory(const std::string &path) { return platform::FileExists(path); }

std::string WhyUnreadable(const std::string &path) {
  std::string why;
  bool opened = false;
  HANDLE file = OpenRegular(path, why, opened);
  if (file == INVALID_HANDLE_VALUE) return why;
  CloseHandle(file);
  return {};
}

std::string OpenFailure(const std::string &path) { return WhyUnreadable(path); }

std::string WhyUncreatable(const std::string &path) {
  if (path.empty() || platform::EndsWithDelimiter(path) || IsDirectory(path)) return std::strerror(EISDIR);
  const std::string dir = platform::win32::DirectoryOf(path);
  const std::string host = Host(dir);
  const DWORD attributes = host.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Reason(host.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::strerror(ENOTDIR);
  return {};
}

std::string MakeDirectoryFailure(const std::string &path) {
  // The root ("C:\", "\", "\\server\share\") is not made.
  std::size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') from = 2;
  if (from < path.size() && platform::IsPathDelimiter(path[from])) ++from;
  if (from == 1 && path.size() > 1 && platform::IsPathDelimiter(path[1])) {
    std::size_t server = platform::NextPathDelimiter(path, 2);
    std::size_t share = server == std::string::npos ? server : platform::NextPathDelimiter(path, server + 1);
    from = share == std::string::npos ? path.size() : share + 1;
  }
  for (std::size_t end = platform::NextPathDelimiter(path, from);; end = platform::NextPathDelimiter(path, end + 1)) {
    const std::string part = path.substr(0, end);
    if (!platform::CreateDir(part)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && !IsDirectory(part)) return Reason(error);
    }
    if (!IsDirectory(part)) return std::strerror(ENOTDIR);
    if (end == std::string::npos || end + 1 >= path.size()) return {};
  }
}

SmallFile ReadSmallFile(const std::string &path, std::size_t max_bytes, std::string &text, std::string &why) {
  text.clear();
  bool opened = false;
  HANDLE file = OpenRegular(path, why, opened);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder opens on POSIX and then reads as no regular file: told the same way here.
    if (!opened && why != std::strerror(EISDIR)) return SmallFile::kCannotOpen;
    why = "not a regular file";
    return SmallFile::kCannotRead;
  }
  SmallFile result = SmallFile::kRead;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == 0) {
    why = Reason(GetLastError());
    result = SmallFile::kCannotRead;
  } else if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    result = SmallFile::kTooLarge;
  } else {
    text.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    while (got < text.size()) {
      DWORD n = 0;
      if (ReadFile(file, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr) == 0) {
        why = Reason(GetLastError());
        result = SmallFile::kCannotRead;
        break;
      }
      if (n == 0) break;
      got += n;
    }
    text.resize(got);
  }
  CloseHandle(file);
  return result;
}

void SetBinaryOutput(std::FILE *stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

// The keys are read as they come, so that the wait can end on a stop as well: the console's input
// and the stop event are waited on together. The answer is in the system's ANSI code page, as the
// library's own password box gives it.
Asked AskTerminal(const std::string &prompt, std::string &answer) {
  answer.clear();
  QuietConsole console;
  if (!console.Open()) return Asked::kNoTerminal;
  console.Write(prompt);
  std::wstring typed;
  Asked result = Asked::kAnswered;
  for (bool line_end = false; !line_end;) {
    if (StopSignals::Caught() != 0) {
      result = Asked::kStopped;
      break;
    }
    HANDLE waits[2] = {console.In(), StopEvent()};
    const DWORD woke = WaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) continue;  // the stop is seen above
    if (woke != WAIT_OBJECT_0) break;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (ReadConsoleInputW(console.In(), records, 64, &n) == 0) break;
    for (DWORD i = 0; i < n && !line_end; ++i) {
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      const wchar_t c = records[i].Event.KeyEvent.uChar.UnicodeChar;
      for (WORD k = 0; k < std::max<WORD>(records[i].Event.KeyEvent.wRepeatCount, 1) && !line_end; ++k) {
        if (c == L'\r' || c == L'\n') line_end = true;
        else if (c == L'\b') { if (!typed.empty()) typed.pop_back(); }
        else if (c != 0) typed.push_back(c);
      }
    }
  }
  if (result == Asked::kAnswered && !typed.empty()) {
    const int size = WideCharToMultiByte(CP_ACP, 0, typed.data(), static_cast<int>(typed.size()), nullptr, 0,
                                         nullptr, nullptr);
    answer.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size > 0)
      WideCharToMultiByte(CP_ACP, 0, typed.data(), static_cast<int>(typed.size()), answer.data(), size, nullptr,
                          nullptr);
  }
  SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  console.Write("\r\n");
  return result;
}

}  // namespace qv::tools
