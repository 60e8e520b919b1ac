// Shared by the BMP reader's files: the parsed headers and the decoding steps.
#ifndef QV_PLATFORM_BMP_INTERNAL_H
#define QV_PLATFORM_BMP_INTERNAL_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace qv::platform::bmp {

// What the file header and the info header say, after checking.
struct Header {
  uint32_t pixel_offset = 0;   // from the start of the file; never inside the headers
  uint32_t header_size = 0;    // 12, 40, 52, 56, 108 or 124
  uint32_t width = 0;          // at most INT32_MAX
  uint32_t height = 0;         // absolute; at most INT32_MAX
  bool top_down = false;       // negative height in the file
  uint16_t bits = 0;           // 1, 4, 8, 16, 24 or 32
  PixelFormat format = PixelFormat::k24Bit;
  uint32_t compression = 0;    // kRgb, kRle8, kRle4 or kBitFields
  uint32_t colors_used = 0;    // as stored
  uint32_t colors_important = 0;
  ChannelMasks masks;          // 16 and 32 bits: the bit fields or the defaults
  size_t table_offset = 0;     // where the colour table starts
  uint32_t entry_size = 4;     // 3 after a core header, else 4
  uint32_t table_entries = 0;  // entries the table declares (indexed formats), at most 256
};

// Raises EInvalidGraphic with message.
[[noreturn]] void Fail(const std::string &message);

// Parses and checks the headers at the start of bytes (a whole file or its headers).
Header ParseHeaders(std::span<const uint8_t> bytes);
// The declared colour table; entries that lie past the pixel offset or the end are black.
std::vector<RgbQuad> ReadColorTable(std::span<const uint8_t> bytes, const Header &h);
// Decodes an RLE8 or RLE4 stream into a zeroed block of stride * height bytes, bottom row first.
PixelBlock DecodeRle(std::span<const uint8_t> data, const Header &h, size_t stride);

// An RLE stream may describe at most this many pixels per byte of its own (plus kRleSlack
// pixels): a run sets at most 255 pixels in 2 bytes, so an encoder that writes every pixel
// stays within it, and a small file cannot claim a huge image.
inline constexpr uint64_t kRlePixelsPerByte = 128;
inline constexpr uint64_t kRleSlack = 65536;

// No bitmap holds more pixels than this (2^29, a square of 23 170 x 23 170): the reduction
// works on a 24-bit copy and writes an 8-bit result, so each pixel costs several bytes more.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 29;
// Raises EImageError when the header's image holds more than kMaxPixels pixels.
void CheckPixelCount(const Header &h);

}  // namespace qv::platform::bmp

#endif  // QV_PLATFORM_BMP_INTERNAL_H
