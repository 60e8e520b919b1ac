// CRC-32 (zip's polynomial) on the fastest routine available, and the byte-table step that the
// traditional encryption's key schedule needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzeng {

// Continues crc (0 to start) over n bytes.
uint32_t Crc32(uint32_t crc, const uint8_t *data, size_t n);

// One table step of the raw (not inverted) CRC register, as the key schedule uses it.
uint32_t Crc32Byte(uint32_t reg, uint8_t byte);

}  // namespace unzeng
