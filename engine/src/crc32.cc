// CRC-32 through ISA-L's folding routine (carry-less multiply where the processor has it).
#include "crc32.h"

#include <isa-l/crc.h>

namespace unzeng {

uint32_t Crc32(uint32_t crc, const uint8_t *data, size_t n) {
  // crc32_gzip_refl takes a 64-bit length: no splitting needed.
  return crc32_gzip_refl(crc, data, n);
}

}  // namespace unzeng
