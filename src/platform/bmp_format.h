// The BMP file layout: signatures, header sizes, field offsets and codes. What follows each
// field is said next to it.
#ifndef QV_PLATFORM_BMP_FORMAT_H
#define QV_PLATFORM_BMP_FORMAT_H

#include <cstdint>

#include "platform/byte_cursor.h"

namespace qv::platform::bmp {

// File header: "BM", file size (u32), two reserved u16, offset of the pixel rows (u32).
inline constexpr uint16_t kSignature = 0x4D42;  // "BM" read as a little-endian u16
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kFileSizeOffset = 2;
inline constexpr uint32_t kPixelOffsetOffset = 10;

// Info header sizes. The core header has u16 width, height, planes and bit count; the others
// start with i32 width and height, u16 planes and bit count, then u32 compression, image size,
// two resolutions, colours used and important colours (40 bytes), then the red, green, blue
// masks (52), the alpha mask (56), colour space and end points (108), profile data (124).
inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kV2HeaderSize = 52;
inline constexpr uint32_t kV3HeaderSize = 56;
inline constexpr uint32_t kV4HeaderSize = 108;
inline constexpr uint32_t kV5HeaderSize = 124;
// Bytes of the three colour masks that follow a 40-byte header with bit-field compression.
inline constexpr uint32_t kMaskBlockSize = 12;

// Field offsets in the 40-byte info header (and the versions that extend it).
inline constexpr uint32_t kInfoSizeOffset = 0;
inline constexpr uint32_t kInfoWidthOffset = 4;
inline constexpr uint32_t kInfoHeightOffset = 8;
inline constexpr uint32_t kInfoPlanesOffset = 12;
inline constexpr uint32_t kInfoBitCountOffset = 14;
inline constexpr uint32_t kInfoCompressionOffset = 16;
inline constexpr uint32_t kInfoImageSizeOffset = 20;
inline constexpr uint32_t kInfoXResolutionOffset = 24;
inline constexpr uint32_t kInfoYResolutionOffset = 28;
inline constexpr uint32_t kInfoColorsUsedOffset = 32;
inline constexpr uint32_t kInfoColorsImportantOffset = 36;

// Compression codes.
inline constexpr uint32_t kRgb = 0;
inline constexpr uint32_t kRle8 = 1;
inline constexpr uint32_t kRle4 = 2;
inline constexpr uint32_t kBitFields = 3;
inline constexpr uint32_t kJpeg = 4;
inline constexpr uint32_t kPng = 5;

// Colour table elements: blue, green, red, reserved (quad) after info headers; blue, green,
// red (triple) after the core header.
inline constexpr uint32_t kQuadSize = 4;
inline constexpr uint32_t kTripleSize = 3;

// RLE streams: a pair (count, value) is a run; count 0 starts an escape whose second byte is one
// of these, or an absolute run of that many pixels (padded to a 16-bit boundary).
inline constexpr uint8_t kRleEndOfLine = 0;
inline constexpr uint8_t kRleEndOfBitmap = 1;
inline constexpr uint8_t kRleDelta = 2;  // followed by u8 right, u8 up (rows are bottom-up)

// Default masks: 16 bits without bit fields are 5-5-5, 32 bits are 8-8-8 with the top byte unused.
inline constexpr uint32_t kRed555 = 0x7C00, kGreen555 = 0x03E0, kBlue555 = 0x001F;
inline constexpr uint32_t kRed888 = 0x00FF0000, kGreen888 = 0x0000FF00, kBlue888 = 0x000000FF;

// Rows are padded to a multiple of this many bytes.
inline constexpr uint32_t kRowAlign = 4;

// What the file header and a 40-byte info header say; the resolutions are written as 0.
struct Headers {
  uint32_t file_size = 0;     // 0 when the file is larger than a u32 can say
  uint32_t pixel_offset = 0;  // where the pixel rows start, from the file's start
  int32_t width = 0;
  int32_t height = 0;  // positive: the rows are bottom-up
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t image_size = 0;  // may be 0 for uncompressed rows
  uint32_t colors_used = 0;
  uint32_t colors_important = 0;
};

// Writes the file header and the info header into the kFileHeaderSize + kInfoHeaderSize bytes
// at out. The one writer of both, for the bitmap files and the colour reduction's images.
inline void WriteHeaders(uint8_t *out, const Headers &h) {
  PutU16(out, kSignature);
  PutU32(out + kFileSizeOffset, h.file_size);
  PutU32(out + kPixelOffsetOffset, h.pixel_offset);
  uint8_t *info = out + kFileHeaderSize;
  PutU32(info + kInfoSizeOffset, kInfoHeaderSize);
  PutU32(info + kInfoWidthOffset, static_cast<uint32_t>(h.width));
  PutU32(info + kInfoHeightOffset, static_cast<uint32_t>(h.height));
  PutU16(info + kInfoPlanesOffset, 1);
  PutU16(info + kInfoBitCountOffset, h.bits);
  PutU32(info + kInfoCompressionOffset, h.compression);
  PutU32(info + kInfoImageSizeOffset, h.image_size);
  PutU32(info + kInfoXResolutionOffset, 0);
  PutU32(info + kInfoYResolutionOffset, 0);
  PutU32(info + kInfoColorsUsedOffset, h.colors_used);
  PutU32(info + kInfoColorsImportantOffset, h.colors_important);
}

}  // namespace qv::platform::bmp

#endif  // QV_PLATFORM_BMP_FORMAT_H
