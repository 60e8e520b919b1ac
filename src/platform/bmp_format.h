// The BMP file layout: signatures, header sizes, field offsets and codes. What follows each
// field is said next to it.
#ifndef QV_PLATFORM_BMP_FORMAT_H
#define QV_PLATFORM_BMP_FORMAT_H

#include <cstdint>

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

}  // namespace qv::platform::bmp

#endif  // QV_PLATFORM_BMP_FORMAT_H
