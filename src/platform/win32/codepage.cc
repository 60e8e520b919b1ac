// Code pages on Win32: the system's ANSI and OEM code pages, its lead-byte test and its
// conversions (MultiByteToWideChar, then WideCharToMultiByte).
#include "platform/codepage.h"

#include "platform/win32/system.h"

#include <atomic>
#include <vector>

namespace qv::platform {
namespace {

// 0 until a test selects one: then the system's own ANSI code page is in use.
std::atomic<int> selected_code_page{0};

constexpr bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Text from code page `from` to code page `to`, through UTF-16. Characters `to` lacks become
// "?" (the system's default character for the conversion).
std::string Convert(std::string_view text, UINT from, UINT to) {
  if (text.empty()) return {};
  int n = static_cast<int>(text.size());
  int wide_count = MultiByteToWideChar(from, 0, text.data(), n, nullptr, 0);
  if (wide_count <= 0) return std::string(text.size(), '?');
  std::vector<wchar_t> wide(static_cast<size_t>(wide_count));
  MultiByteToWideChar(from, 0, text.data(), n, wide.data(), wide_count);
  // No best-fit look-alikes: a character the target lacks becomes "?".
  const char *fallback = to == CP_UTF8 ? nullptr : "?";
  DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int out_count = WideCharToMultiByte(to, flags, wide.data(), wide_count, nullptr, 0, fallback, nullptr);
  if (out_count <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<size_t>(out_count), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wide_count, out.data(), out_count, fallback, nullptr);
  return out;
}

}  // namespace

size_t Utf8CharLength(std::string_view s, size_t pos) {
  const auto *p = reinterpret_cast<const uint8_t *>(s.data()) + pos;
  size_t left = s.size() - pos;
  uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  size_t n;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!IsContinuation(p[i])) return 0;
  return n;
}

int AnsiCodePage() {
  int selected = selected_code_page.load(std::memory_order_relaxed);
  return selected != 0 ? selected : static_cast<int>(GetACP());
}

int SetAnsiCodePage(int code_page) {
  int previous = AnsiCodePage();
  selected_code_page.store(code_page, std::memory_order_relaxed);
  return previous;
}

bool IsLeadByte(uint8_t byte) {
  int cp = AnsiCodePage();
  if (cp == kCodePageUtf8) return byte >= 0xC2 && byte <= 0xF4;
  return IsDBCSLeadByteEx(static_cast<UINT>(cp), byte) != 0;
}

size_t CharUnitLength(std::string_view s, size_t pos) {
  auto b = static_cast<uint8_t>(s[pos]);
  if (b < 0x80) return 1;
  if (AnsiCodePage() == kCodePageUtf8) {
    size_t n = Utf8CharLength(s, pos);
    return n == 0 ? 1 : n;
  }
  // A lead byte takes the byte after it, whatever it is, as the system's scanner does; only the
  // end of the text stops it.
  return IsLeadByte(b) && pos + 1 < s.size() ? 2 : 1;
}

std::string OemToAnsi(std::string_view oem) {
  return Convert(oem, CP_OEMCP, static_cast<UINT>(AnsiCodePage()));
}

std::string AnsiToOem(std::string_view ansi) {
  return Convert(ansi, static_cast<UINT>(AnsiCodePage()), CP_OEMCP);
}

}  // namespace qv::platform
