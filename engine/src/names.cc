// Name conversion and path checks.
#include "names.h"

#include "host_text.h"

namespace unzeng {
namespace {

// Code page 437, 0x80 to 0xFF, as Unicode code points.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Only the one- to three-byte forms are written. That is enough because the caller passes values
// from kCp437High, all of which fit in 16 bits. 0x00E9 becomes C3 A9, and 0x2592 becomes E2 96 92.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint8_t kHostMsDos = 0, kHostOs2 = 6, kHostNtfs = 11;
constexpr uint8_t kVersion50 = 50;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string Cp437ToUtf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  // The loop variable must be unsigned: as a signed char, a high byte would be negative and index
  // before the table.
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, kCp437High[c - 0x80]);
    }
  }
  return out;
}

std::string DecodeName(std::string_view raw, uint16_t flags, uint8_t host, uint8_t made_by_version) {
  // Flagged bytes are returned as stored, without a check that they are valid UTF-8.
  if ((flags & kFlagUtf8) != 0) return std::string(raw);
  bool oem = host == kHostMsDos || host == kHostOs2 || (host == kHostNtfs && made_by_version == kVersion50);
  // Other NTFS names are in the ANSI code page of the system that wrote them: the host's.
  bool ansi = host == kHostNtfs && !oem;
  if (oem || ansi) {
    // The first byte from 0x80 up decides, and then the whole name is converted at once. A plain
    // ASCII name falls through and is copied unchanged.
    for (unsigned char c : raw) {
      if (c >= 0x80) return oem ? OemToUtf8(raw) : HostToUtf8(raw);
    }
  }
  return std::string(raw);
}

// The parts are views into name, so its storage must outlive them unchanged. "a//./b\c" gives a,
// b, c. After a false return, parts may still hold the components before the refused one.
bool SplitSafePath(std::string_view name, std::vector<std::string_view> &parts) {
  parts.clear();
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter (or any "X:")
  if (name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound is inclusive, so a name ending in a separator gets a last pass with an empty part,
  // which is dropped.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    // Refused wherever it stands, even in "a/../b", which would stay inside.
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return !parts.empty();
}

bool NamesTheTop(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  for (char c : name)
    if (c != '.' && !IsSeparator(c)) return false;
  // Only single dots between separators: ".." climbs, "..." is a name.
  for (size_t i = 0; i + 1 < name.size(); ++i)
    if (name[i] == '.' && name[i + 1] == '.') return false;
  return true;
}

// Judged from the text alone, without looking at the disk. At depth 2, "../../x" passes and
// "../../../x" fails. "a/../b" fails at any depth.
bool LinkTargetInside(std::string_view target, size_t depth) {
  if (target.empty() || IsSeparator(target[0])) return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  if (target.find('\0') != std::string_view::npos) return false;
  // ".." may only lead the target, and no further up than the link's own depth: a ".." after
  // a named component could climb out through another link that the name passes.
  size_t ups = 0;
  bool descended = false;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = start;
    while (end < target.size() && !IsSeparator(target[end])) ++end;
    std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      // The count rises before the comparison, so exactly depth climbs pass, and at depth 0 the
      // first one fails.
      if (descended || ++ups > depth) return false;
    } else if (!part.empty() && part != ".") {
      // Empty and "." parts do not count as descending, so "./../x" still has a leading "..".
      descended = true;
    }
    start = end + 1;
  }
  // Unlike SplitSafePath, a target with no named component is accepted: ".." at depth 1 leads to
  // the destination itself.
  return true;
}

}  // namespace unzeng
