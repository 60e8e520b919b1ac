// CRC-32 (zip's polynomial) on the fastest routine available, and the byte-table step that the
// traditional encryption's key schedule needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace unzeng {

// Continues crc (0 to start) over n bytes.
uint32_t Crc32(uint32_t crc, const uint8_t *data, size_t n);

namespace detail {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace detail

// One table step of the raw (not inverted) CRC register, as the key schedule uses it.
inline uint32_t Crc32Byte(uint32_t reg, uint8_t byte) { return detail::kCrc32Table[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

}  // namespace unzeng
