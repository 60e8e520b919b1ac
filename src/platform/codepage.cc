// Code pages: UTF-8 and Shift-JIS character units, and the code page 437 table.
#include "platform/codepage.h"

#include <atomic>
#include <iterator>

namespace qv::platform {
namespace {

std::atomic<int> ansi_code_page{kCodePageUtf8};

// Code page 437, bytes 80 to FF hexadecimal, as Unicode code points; 00 to 7F are ASCII.
constexpr uint16_t kOem437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of a well-formed UTF-8 character at s[pos], or 0 when the bytes there are not one
// (overlong forms, surrogates and values above 10FFFF are not well-formed).
size_t Utf8Length(std::string_view s, size_t pos, uint32_t *code_point) {
  const auto *p = reinterpret_cast<const uint8_t *>(s.data()) + pos;
  size_t left = s.size() - pos;
  uint8_t b0 = p[0];
  if (b0 < 0x80) {
    if (code_point) *code_point = b0;
    return 1;
  }
  size_t n;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (!IsContinuation(p[i])) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (code_point) *code_point = cp;
  return n;
}

void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

size_t Utf8CharLength(std::string_view s, size_t pos) { return Utf8Length(s, pos, nullptr); }

int AnsiCodePage() { return ansi_code_page.load(std::memory_order_relaxed); }

int SetAnsiCodePage(int code_page) { return ansi_code_page.exchange(code_page); }

bool IsLeadByte(uint8_t byte) {
  switch (AnsiCodePage()) {
    case kCodePageUtf8:
      return byte >= 0xC2 && byte <= 0xF4;
    case kCodePageShiftJis:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
      return false;
  }
}

size_t CharUnitLength(std::string_view s, size_t pos) {
  auto b = static_cast<uint8_t>(s[pos]);
  if (b < 0x80) return 1;
  switch (AnsiCodePage()) {
    case kCodePageUtf8: {
      size_t n = Utf8Length(s, pos, nullptr);
      return n == 0 ? 1 : n;
    }
    case kCodePageShiftJis:
      // A lead byte takes the byte after it, whatever it is, as the system's scanner does; only
      // the end of the text stops it.
      return IsLeadByte(b) && pos + 1 < s.size() ? 2 : 1;
    default:
      return 1;
  }
}

std::string OemToAnsi(std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char c : oem) {
    auto b = static_cast<uint8_t>(c);
    AppendUtf8(out, b < 0x80 ? b : kOem437High[b - 0x80]);
  }
  return out;
}

std::string AnsiToOem(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (size_t pos = 0; pos < ansi.size();) {
    uint32_t cp = 0;
    size_t n = Utf8Length(ansi, pos, &cp);
    if (n == 0) {
      out += '?';
      ++pos;
      continue;
    }
    pos += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (size_t i = 0; i < std::size(kOem437High); ++i) {
      if (kOem437High[i] == cp) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

}  // namespace qv::platform
