// The terminal presenter, on an already open terminal: exposed so that tests can drive it on a
// pseudo-terminal of their own. PresentOnTerminal (dialog.h) opens /dev/tty and calls it.
#ifndef QV_PLATFORM_TERMINAL_PRESENTER_H
#define QV_PLATFORM_TERMINAL_PRESENTER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dialog.h"

namespace qv::platform {

// The most of a message the terminal shows; the rest is summarised in one line.
constexpr size_t kTerminalMessageLimit = 16 * 1024;

// Asks on the terminal `fd` (left open): draws the title, the message and the buttons with their
// access keys, rings the bell when the request beeps, and waits for a key: a button's access
// key or its number, Enter for the default button, Escape for the cancel button. A password
// request first reads a masked entry (each character echoed as "*"; Backspace erases), ended by
// Enter (default button) or Escape (cancel button, empty password). The terminal's modes are
// restored on every path. Returns false, with `answer` untouched, when `fd` is no terminal, the
// terminal is closed before an answer, or it takes no output for seconds (it never blocks on
// output). SIGINT, SIGQUIT, SIGTERM and SIGHUP (those not ignored) end the wait: the modes are
// restored, the previous handlers put back, and the signal is sent again to the process, so that
// it ends the process or reaches the host's handler as it would have; then false is returned.
// Dialogs on the terminal are serialised within the process.
bool PresentOnTerminalFd(int fd, const DialogRequest &request, DialogAnswer &answer);

// Text made safe for a terminal: control characters other than line break and tab, C1 controls
// and bytes that are not well-formed UTF-8 become "?", so a hostile name cannot send escape
// sequences. Cut at `limit` bytes (on a character boundary) with a note of what was left out.
std::string TerminalSafeText(std::string_view text, size_t limit);

}  // namespace qv::platform

#endif  // QV_PLATFORM_TERMINAL_PRESENTER_H
