/*
 * Prepares text for a terminal: escapes bytes that could drive it, measures text in columns,
 * shortens it and wraps it. Escaping, measuring and shortening all step through the text with one
 * strict UTF-8 decoder, which returns 0 for a malformed sequence; the caller then takes a single
 * byte and tries again at the next, so bad input never stalls a loop. Shortening and wrapping
 * count columns rather than bytes, so wide and combining characters keep their place. Neither of
 * them escapes anything: that is a separate step for the caller.
 */
#include "terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qv::tools {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or 0: a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence.
std::size_t SequenceLength(std::string_view text, std::size_t i, char32_t *code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    *code_point = c;
    return 1;
  }
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // Lead bytes below 0xC2 are stray continuations or could only start overlong forms; those above
  // 0xF4 lie past U+10FFFF. The size test comes before any later byte is read.
  if (c < 0xC2 || c > 0xF4 || text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  const unsigned char d = byte(i + 1);
  // Four lead bytes narrow the range of the second: after E0 and F0 a low one is an overlong form,
  // after ED a high one is a surrogate, after F4 a high one passes U+10FFFF.
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d >= 0x90))
    return 0;
  // The lead byte gives its low bits and each further byte six more: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (byte(i + k) & 0x3F);
  *code_point = cp;
  return n;
}

void AppendHex(std::string &out, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[c >> 4];
  out += digits[c & 15];
}

// Columns of one code point: 0 for combining marks and zero-width characters, 2 for the wide
// East Asian ranges and emoji, else 1.
int CodePointColumns(char32_t cp) {
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF) return 0;
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
    return 2;
  return 1;
}

// With single_line, newline and tab are escaped, and the backslash is doubled so that a typed
// backslash and n cannot be taken for an escaped newline. Otherwise all three pass as they are.
std::string EscapeWith(std::string_view text, bool single_line) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = SequenceLength(text, i, &cp);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (n == 0) {
      // Only this byte is consumed, so a valid character right after it is still recognised.
      AppendHex(out, c);
      ++i;
      continue;
    }
    if (n == 1) {
      if (c == '\\' && single_line) {
        out += "\\\\";
      } else if (c == '\n') {
        out += single_line ? "\\n" : "\n";
      } else if (c == '\t') {
        out += single_line ? "\\t" : "\t";
      } else if (c == '\r') {
        // Escaped in both modes: a raw carriage return would let later text overwrite the start of
        // the line.
        out += "\\r";
      } else if (c < 0x20 || c == 0x7F) {
        AppendHex(out, c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (cp >= 0x80 && cp < 0xA0) {
      // A C1 control (CSI among them) drives a terminal as its escape form does.
      for (std::size_t k = 0; k < n; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  char32_t code_point = 0;
  return SequenceLength(text, i, &code_point);
}

std::string Escaped(std::string_view text) { return EscapeWith(text, true); }

std::string EscapedMessage(std::string_view text) { return EscapeWith(text, false); }

// Only the newline is turned here; tabs and single backslashes stay as EscapedMessage leaves them.
std::string OneLineMessage(std::string_view text) {
  std::string out;
  for (char c : EscapedMessage(text)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

int HelpWidth() {
  int width = TerminalColumns(STDOUT_FILENO);
  if (width == 0) {
    const char *columns = std::getenv("COLUMNS");
    // atoi gives 0 for text that is no number, which falls to 80 below. The clamp holds for every
    // source: COLUMNS=200 gives 120.
    width = columns != nullptr ? std::atoi(columns) : 0;
  }
  if (width <= 0) width = 80;
  return std::clamp(width, 40, 120);
}

std::size_t DisplayColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = SequenceLength(text, i, &cp);
    if (n == 0) {
      // A malformed byte counts as one column, as in ShortenMiddle.
      ++columns;
      ++i;
      continue;
    }
    columns += static_cast<std::size_t>(CodePointColumns(cp));
    i += n;
  }
  return columns;
}

std::string ShortenMiddle(std::string_view text, std::size_t columns) {
  if (DisplayColumns(text) <= columns) return std::string(text);
  // No room for a character beside the three dots: 2 columns give "..".
  if (columns <= 3) return std::string(columns, '.');
  // Characters with their columns, then as many from each end as the room allows.
  struct Piece {
    std::size_t begin, length;
    int columns;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = SequenceLength(text, i, &cp);
    // The '?' only sets a width of one column; the byte itself is copied unchanged.
    if (n == 0) n = 1, cp = '?';
    pieces.push_back({i, n, CodePointColumns(cp)});
    i += n;
  }
  // The odd column goes to the head: 10 columns leave room for 7, 4 in front and 3 behind, so
  // "abcdefghijkl" becomes "abcd...jkl". A wide character that does not fit ends its side, so the
  // result may be narrower but not wider.
  std::size_t room = columns - 3, head_room = room / 2 + room % 2, tail_room = room / 2;
  std::size_t head = 0, used = 0;
  while (head < pieces.size() && used + pieces[head].columns <= head_room) used += pieces[head++].columns;
  std::size_t tail = pieces.size();
  used = 0;
  while (tail > head && used + pieces[tail - 1].columns <= tail_room) used += pieces[--tail].columns;
  std::string out(text.substr(0, head < pieces.size() ? pieces[head].begin : text.size()));
  out += "...";
  if (tail < pieces.size()) out.append(text.substr(pieces[tail].begin));
  return out;
}

// width and both indents must not be negative, as they are cast to size_t. first_indent applies to
// the first line only, indent to all later ones.
std::string Wrap(std::string_view text, int width, int first_indent, int indent) {
  std::string out;
  bool first_line = true;
  while (true) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // One source line: words separated by spaces, laid out greedily.
    std::size_t column = 0;
    bool line_open = false;
    // The indent is written only once a word follows, so blank lines carry no trailing spaces.
    auto open_line = [&] {
      int pad = first_line ? first_indent : indent;
      out.append(static_cast<std::size_t>(pad), ' ');
      column = static_cast<std::size_t>(pad);
      line_open = true;
      first_line = false;
    };
    std::size_t i = 0;
    bool any_word = false;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      std::size_t j = line.find(' ', i);
      if (j == std::string_view::npos) j = line.size();
      std::string_view word = line.substr(i, j - i);
      std::size_t word_columns = DisplayColumns(word);
      if (!line_open) {
        // The first word is placed without a width test, and words are never split: one that is
        // too long stands alone and runs over.
        open_line();
      } else if (column + 1 + word_columns > static_cast<std::size_t>(width)) {
        out += '\n';
        open_line();
      } else {
        out += ' ';
        ++column;
      }
      out.append(word);
      column += word_columns;
      any_word = true;
      i = j;
    }
    // A blank first line uses up first_indent too.
    if (!any_word) first_line = false;
    // Every source line ends in a newline, the last included: an empty text gives "\n", and "a\n"
    // gives "a\n\n".
    out += '\n';
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace qv::tools
