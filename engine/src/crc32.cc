// CRC-32 through ISA-L's folding routine (carry-less multiply where the processor has it).
#include "crc32.h"

#include <isa-l/crc.h>

#include <array>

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
  // crc32_gzip_refl takes a 64-bit length: no splitting needed.
  return crc32_gzip_refl(crc, data, n);
}

uint32_t Crc32Byte(uint32_t reg, uint8_t byte) { return kTable[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

}  // namespace unzeng
