// Class and interface identifiers: the registry's text form and the base interfaces' values.
#include <cstdio>
#include <stdexcept>

#include "platform/automation.h"

namespace qv::platform::automation {
namespace {

// "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}"
constexpr size_t kGuidTextLength = 38;
// Indexes count the opening brace as 0, so the first dash comes after 1 + 8 characters, at 9, and
// the next at 9 + 1 + 4 = 14.
constexpr size_t kDashPositions[] = {9, 14, 19, 24};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads count hex digits from text at pos.
bool ReadHex(std::string_view text, size_t pos, size_t count, uint64_t &out) {
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    // Each digit moves the earlier ones up four bits: "1A" gives 1, then 0x1A. Up to 16 digits
    // fit.
    out = out << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

bool ParseGuid(std::string_view text, Guid &out) {
  // The length test comes first because the fixed positions read below, up to 36, rely on it.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
  for (size_t p : kDashPositions)
    if (text[p] != '-') return false;
  uint64_t a, b, c, d, e;
  if (!ReadHex(text, 1, 8, a) || !ReadHex(text, 10, 4, b) || !ReadHex(text, 15, 4, c) ||
      !ReadHex(text, 20, 4, d) || !ReadHex(text, 25, 12, e))
    return false;
  // Built in a local, so out keeps its old value when parsing fails.
  Guid g;
  g.data1 = static_cast<uint32_t>(a);
  g.data2 = static_cast<uint16_t>(b);
  g.data3 = static_cast<uint16_t>(c);
  g.data4[0] = static_cast<uint8_t>(d >> 8);
  g.data4[1] = static_cast<uint8_t>(d);
  // The last group is stored in text order, highest byte first: for 00AA00341D07, i = 1 shifts by
  // 32 and stores AA, and i = 5 shifts by 0 and stores 07.
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  out = g;
  return true;
}

Guid GuidOf(std::string_view text) {
  Guid g;
  if (!ParseGuid(text, g)) throw std::invalid_argument("malformed class identifier");
  return g;
}

std::string Guid::ToString() const {
  char buf[kGuidTextLength + 1];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                data4[6], data4[7]);
  return buf;
}

// These constants are set by calls during static initialisation, so initialisers of globals in
// other source files cannot count on them. A malformed text here would throw at that point and
// terminate the process.
const Guid kIidUnknown = GuidOf("{00000000-0000-0000-C000-000000000046}");
const Guid kIidDispatch = GuidOf("{00020400-0000-0000-C000-000000000046}");
const Guid kIidClassFactory = GuidOf("{00000001-0000-0000-C000-000000000046}");
const Guid kIidConnectionPointContainer = GuidOf("{B196B284-BAB4-101A-B69C-00AA00341D07}");
const Guid kIidConnectionPoint = GuidOf("{B196B286-BAB4-101A-B69C-00AA00341D07}");
// Private to this system: a class factory that can also find the class's running instance.
const Guid kIidRunningObjectSource = GuidOf("{5E0C3A51-7B2D-4C8E-9F1A-6D2B8E4C1A07}");

}  // namespace qv::platform::automation
