// The terminal on Windows: a console. A descriptor is a terminal only when its handle is a
// console's (the NUL device, which the C library's isatty also counts, is none). The console
// keeps no escape sequences of its own everywhere, so a line is cleared with spaces.
#include <io.h>

#include "platform/win32/system.h"
#include "terminal.h"

namespace qv::tools {
namespace {

HANDLE ConsoleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1 || handle == -2) return nullptr;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0 ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

bool IsTerminal(int fd) { return ConsoleOf(fd) != nullptr; }

int TerminalColumns(int fd) {
  HANDLE console = ConsoleOf(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

void WriteTerminal(int fd, std::string_view text) {
  HANDLE console = ConsoleOf(fd);
  if (console == nullptr) return;
  DWORD written = 0;
  WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The bar is never wider than columns - 1: as many spaces cover it.
std::string ClearLineText(int columns) {
  std::string text = "\r";
  text.append(columns > 1 ? static_cast<std::size_t>(columns - 1) : 0, ' ');
  text += '\r';
  return text;
}

// No notice comes of a change of the console's size: the width is read again at each redraw
// (ten times a second at most).
TerminalResizes::TerminalResizes() = default;
TerminalResizes::~TerminalResizes() = default;
bool TerminalResizes::Changed() { return true; }

}  // namespace qv::tools
