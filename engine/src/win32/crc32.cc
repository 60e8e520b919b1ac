// CRC-32 on Windows through zlib's routine (the one codec the Windows build links).
#include "crc32.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace unzeng {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t *data, size_t n) {
  // zlib's length is 32 bits wide: longer runs go in pieces.
  while (n > 0) {
    uInt step = static_cast<uInt>(std::min<size_t>(n, UINT_MAX));
    crc = static_cast<uint32_t>(crc32(crc, data, step));
    data += step;
    n -= step;
  }
  return crc;
}

uint32_t Crc32Byte(uint32_t reg, uint8_t byte) { return kTable[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

}  // namespace unzeng
