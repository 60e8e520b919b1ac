// Builds BMP files field by field, so that tests can state each variant (and each broken
// field) directly.
#ifndef QV_TESTS_PLATFORM_BMP_BUILDER_H
#define QV_TESTS_PLATFORM_BMP_BUILDER_H

#include <cstdint>
#include <vector>

namespace qv::platform::testing {

struct BmpSpec {
  uint32_t header_size = 40;
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  uint32_t colors_important = 0;
  std::vector<uint32_t> table;   // 0xRRGGBB; written as quads, or triples after a core header
  std::vector<uint32_t> masks;   // red, green, blue: after a 40-byte header, or inside larger ones
  std::vector<uint8_t> pixels;   // the pixel data as stored
  int64_t pixel_offset = -1;     // -1: right after the table
};

inline void Put(std::vector<uint8_t> &b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> BuildBmp(const BmpSpec &s) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put(b, 0, 4);  // file size, filled below
  Put(b, 0, 4);
  Put(b, 0, 4);  // pixel offset, filled below
  Put(b, s.header_size, 4);
  if (s.header_size == 12) {
    Put(b, static_cast<uint16_t>(s.width), 2);
    Put(b, static_cast<uint16_t>(s.height), 2);
    Put(b, 1, 2);
    Put(b, s.bits, 2);
  } else {
    Put(b, static_cast<uint32_t>(s.width), 4);
    Put(b, static_cast<uint32_t>(s.height), 4);
    Put(b, 1, 2);
    Put(b, s.bits, 2);
    Put(b, s.compression, 4);
    Put(b, s.pixels.size(), 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    Put(b, s.colors_used, 4);
    Put(b, s.colors_important, 4);
    size_t extra = s.header_size - 40;
    if (s.header_size == 40) {
      for (uint32_t m : s.masks) Put(b, m, 4);
    } else {
      for (size_t i = 0; i < extra / 4; ++i) Put(b, i < s.masks.size() ? s.masks[i] : 0, 4);
    }
  }
  for (uint32_t c : s.table) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    if (s.header_size != 12) b.push_back(0);
  }
  uint64_t offset = s.pixel_offset >= 0 ? static_cast<uint64_t>(s.pixel_offset) : b.size();
  while (b.size() < offset) b.push_back(0);
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  for (int i = 0; i < 4; ++i) {
    b[2 + i] = static_cast<uint8_t>(b.size() >> (8 * i));
    b[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  return b;
}

inline void Poke32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Poke16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace qv::platform::testing

#endif  // QV_TESTS_PLATFORM_BMP_BUILDER_H
