// Code pages: the ANSI code page (UTF-8 on POSIX, or code page 932 where a test selects it), the
// OEM code page 437, and the character units the path scanners step over.
#ifndef QV_PLATFORM_CODEPAGE_H
#define QV_PLATFORM_CODEPAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform {

constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageOem = 437;
constexpr int kCodePageShiftJis = 932;

// The process's ANSI code page; kCodePageUtf8 unless SetAnsiCodePage changed it.
int AnsiCodePage();
// Selects the ANSI code page (kCodePageUtf8 or kCodePageShiftJis; any other value is taken as a
// single-byte code page) and returns the previous one. Process-wide; meant for tests.
int SetAnsiCodePage(int code_page);

// Restores the previous ANSI code page when it goes out of scope.
class ScopedAnsiCodePage {
 public:
  explicit ScopedAnsiCodePage(int code_page) : previous_(SetAnsiCodePage(code_page)) {}
  ~ScopedAnsiCodePage() { SetAnsiCodePage(previous_); }
  ScopedAnsiCodePage(const ScopedAnsiCodePage &) = delete;
  ScopedAnsiCodePage &operator=(const ScopedAnsiCodePage &) = delete;

 private:
  int previous_;
};

// True when `byte` begins a multi-byte character in the ANSI code page: a Shift-JIS lead byte
// (81-9F, E0-FC hexadecimal) for code page 932, a UTF-8 lead byte (C2-F4) for UTF-8.
bool IsLeadByte(uint8_t byte);

// The length in bytes of the character unit that starts at s[pos] (pos < s.size()): 1 for a
// single-byte character, the byte count of a complete, well-formed multi-byte character
// otherwise. A lead byte without its following bytes (or, in UTF-8, with malformed ones) is a
// unit of its own, so scanning always advances and never runs past the end.
size_t CharUnitLength(std::string_view s, size_t pos);
// The length of the well-formed UTF-8 character at s[pos] (pos < s.size()), whatever the ANSI
// code page is; 0 when the bytes there are not one.
size_t Utf8CharLength(std::string_view s, size_t pos);

// True when the last character unit of `s` is a multi-byte character.
bool EndsWithMultiByte(std::string_view s);
// The number of character units in `s`.
size_t CharUnitCount(std::string_view s);

// Code page 437 to the ANSI code page (UTF-8): every byte becomes its character, so the result
// may be up to three times as long; it is never cut.
std::string OemToAnsi(std::string_view oem);
// UTF-8 to code page 437: a character the code page lacks, and a byte that is not part of a
// well-formed UTF-8 character, becomes "?".
std::string AnsiToOem(std::string_view ansi);

}  // namespace qv::platform

#endif  // QV_PLATFORM_CODEPAGE_H
