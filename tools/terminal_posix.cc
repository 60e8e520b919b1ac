// The terminal on POSIX: a tty, its size from the kernel, SIGWINCH for a change of size.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal.h"

namespace qv::tools {
namespace {

volatile sig_atomic_t g_resized = 0;
struct sigaction g_previous_winch {};
bool g_winch_installed = false;

void NoteResize(int) { g_resized = 1; }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int TerminalColumns(int fd) {
  if (isatty(fd) == 0) return 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WriteTerminal(int fd, std::string_view text) { (void)!write(fd, text.data(), text.size()); }

// Clear the whole line, whatever was drawn on it, and go to its start.
std::string ClearLineText(int) { return "\r\x1b[2K"; }

TerminalResizes::TerminalResizes() {
  struct sigaction action {};
  action.sa_handler = NoteResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  g_resized = 0;
  g_winch_installed = sigaction(SIGWINCH, &action, &g_previous_winch) == 0;
}

TerminalResizes::~TerminalResizes() {
  if (g_winch_installed) sigaction(SIGWINCH, &g_previous_winch, nullptr);
  g_winch_installed = false;
}

bool TerminalResizes::Changed() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

}  // namespace qv::tools
