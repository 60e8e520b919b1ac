// What the command line shows on a terminal: text from archives and documents made harmless,
// the terminal's width, and paragraphs wrapped to it.
#ifndef QV_TOOLS_TERMINAL_H
#define QV_TOOLS_TERMINAL_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::tools {

// Text from outside (an entry's name, a comment, a message that quotes one) as one line that
// cannot drive the terminal: C0 and C1 control characters, DEL and bytes that are not
// well-formed UTF-8 become \xNN (a line break \n, a tab \t, a carriage return \r), and a
// backslash becomes \\ so that the escapes stay unambiguous. Well-formed UTF-8 is kept.
std::string Escaped(std::string_view text);

// The same with the backslash kept as it is and line breaks kept as line breaks, for
// messages of several lines: only what could move the cursor or change the terminal's state
// is escaped.
std::string EscapedMessage(std::string_view text);

// A message (such as a message box's text) on one line: EscapedMessage with each line break
// written as \n.
std::string OneLineMessage(std::string_view text);

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or 0: a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// The terminal on a descriptor: terminal_posix.cc and terminal_win32.cc (a console) hold the
// system's forms.
// True when fd is a terminal (on Windows a console, not a file, a pipe or the NUL device).
bool IsTerminal(int fd);
// The columns of the terminal on fd, or 0 when fd is no terminal (or tells no size).
int TerminalColumns(int fd);
// Writes text to the terminal on fd; what cannot be written is dropped.
void WriteTerminal(int fd, std::string_view text);
// What clears the line of a terminal `columns` wide that the cursor is on and returns to its start.
std::string ClearLineText(int columns);

// While an object lives, changes of the terminal's size are noted (on POSIX SIGWINCH is caught,
// its handler only sets a flag; the previous handler comes back on destruction). One object at a
// time, on the main thread.
class TerminalResizes {
 public:
  TerminalResizes();
  ~TerminalResizes();
  TerminalResizes(const TerminalResizes &) = delete;
  TerminalResizes &operator=(const TerminalResizes &) = delete;
  // True when the size may have changed since the last call (then it is read again).
  bool Changed();
};

// The width help text is wrapped to: the terminal's on standard output, else $COLUMNS, else
// 80; never less than 40 nor more than 120.
int HelpWidth();

// `text` wrapped at spaces to `width` columns, the first line indented by `first_indent`
// spaces, the others by `indent`. A word longer than a line stands alone on its line. Line
// breaks in `text` are kept (each line is wrapped on its own).
std::string Wrap(std::string_view text, int width, int first_indent, int indent);

// The columns `text` takes on a terminal: each UTF-8 character one column (the escapes of
// Escaped() are plain ASCII).
std::size_t DisplayColumns(std::string_view text);

// `text` shortened to at most `columns` columns by putting "..." in place of its middle, cut at
// UTF-8 character boundaries.
std::string ShortenMiddle(std::string_view text, std::size_t columns);

}  // namespace qv::tools

#endif  // QV_TOOLS_TERMINAL_H
