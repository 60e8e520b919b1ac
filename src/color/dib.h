// Pixel access for the colour reduction: a reader that brings a bitmap to 24 bits and hands out
// its rows, and a writer that builds a bottom-up 8- or 24-bit image in its own memory and gives
// it to a bitmap when released.
#ifndef QV_COLOR_DIB_H
#define QV_COLOR_DIB_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/palette.h"

namespace qv::color {

// Bytes of a row of count items of bits each, padded to alignment bits. Width 1 at 8 bits with
// alignment 32 gives 4; width 5 at 24 bits gives 16. Raises EOutOfMemory when the row does not
// fit in 32 bits.
int32_t AlignedRowBytes(int32_t count, int32_t bits, int32_t alignment);

// Raises EImageError with message.
[[noreturn]] void RaiseImageError(const std::string &message);

class TDIB {
 public:
  TDIB(platform::Bitmap &image, platform::PixelFormat format) : Image(image), Format(format) {}
  virtual ~TDIB() = default;
  TDIB(const TDIB &) = delete;
  TDIB &operator=(const TDIB &) = delete;

  // Start of row `row`, row 0 at the top of the image.
  virtual uint8_t *RowAddress(int row) = 0;

  platform::Bitmap &Image;  // borrowed
  const platform::PixelFormat Format;
};

// Converts image to format in place at construction (the caller's bitmap changes); rows are
// the bitmap's own. Destroying a reader leaves the bitmap alone.
class TDIBReader final : public TDIB {
 public:
  TDIBReader(platform::Bitmap &image, platform::PixelFormat format);
  uint8_t *RowAddress(int row) override { return Image.Row(row); }
};

// Builds an image of width x height in format (8 or 24 bits; else EImageError "Unsupported
// PixelFormat"; a zero dimension gives "Invalid image dimensions"). Memory is taken on the
// first RowAddress, which also copies the palette (borrowed until then) into the colour table.
// Release() hands the image to the bitmap; a writer destroyed without Release(), or before any
// RowAddress, leaves its bitmap untouched.
class TDIBWriter final : public TDIB {
 public:
  TDIBWriter(platform::Bitmap &image, platform::PixelFormat format, int32_t width, int32_t height,
             platform::PaletteRef palette);
  ~TDIBWriter() override { ReleaseDib(); }

  // Raises EOutOfMemory "Failed to allocate memory for the DIB" when the block cannot be had,
  // EImageError "Image has no DIB" without one, and EInvalidGraphicOperation "Scan line index
  // out of range" for a row outside 0 to height - 1.
  uint8_t *RowAddress(int row) override;
  // Stores the image into the bitmap (if one was built) and frees the blocks.
  void Release();

 private:
  void EnsureDib();
  void AllocateDib();
  void ReleaseDib();
  void StoreIntoBitmap();

  std::vector<uint8_t> DibHeader;  // file header, info header, and for 8 bits 256 quads
  platform::PixelBlock DibPixels;
  int32_t DibHeaderSize = 0;
  size_t DibPixelsSize = 0;
  platform::PaletteRef SourcePalette;
  int32_t ImageHeight = 0;
  int32_t ImageWidth = 0;
  int32_t RowBytes = 0;
};

}  // namespace qv::color

#endif  // QV_COLOR_DIB_H
