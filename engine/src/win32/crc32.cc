// CRC-32 on Windows through zlib's routine (the one codec the Windows build links).
#include "crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace unzeng {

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

}  // namespace unzeng
