// The platform bitmap: width, height, pixel format (1, 4, 8, 16, 24 or 32 bits per pixel), a
// colour table for the indexed formats, channel masks for 16 and 32 bits, and rows with row 0
// at the top. BMP files are read and written as bmp_reader.cc and bmp_writer.cc say.
//
// Storage follows the BMP layout so that files and in-memory images cross without reshaping:
// one pixel block, rows padded to 4 bytes, the bottom row first. Row(r) hides that.
//
// Not thread-safe; one owner at a time. Every failure raises a qv::Exception subclass and leaves
// the bitmap as it was.
#ifndef QV_PLATFORM_BITMAP_H
#define QV_PLATFORM_BITMAP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qv::platform {

enum class PixelFormat : uint8_t {
  k1Bit = 1,
  k4Bit = 4,
  k8Bit = 8,
  k16Bit = 16,
  k24Bit = 24,
  k32Bit = 32,
};

inline int BitsPerPixel(PixelFormat f) { return static_cast<int>(f); }
inline bool IsIndexed(PixelFormat f) { return BitsPerPixel(f) <= 8; }

// An element of a colour table.
struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  bool operator==(const RgbQuad &) const = default;
};

// Channel masks of a 16- or 32-bit pixel (as a little-endian integer).
struct ChannelMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  bool operator==(const ChannelMasks &) const = default;
};

// Uninitialised pixel memory; AllocatePixels returns null when the memory cannot be had.
struct PixelFree {
  void operator()(uint8_t *p) const;
};
using PixelBlock = std::unique_ptr<uint8_t[], PixelFree>;
PixelBlock AllocatePixels(size_t size);

// Bytes of one stored row: width pixels of bits each, padded to 4 bytes. Raises
// EInvalidGraphic when the size does not fit in memory arithmetic.
size_t StrideFor(uint32_t width, int bits);

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(const Bitmap &) = delete;
  Bitmap &operator=(const Bitmap &) = delete;
  Bitmap(Bitmap &&) noexcept = default;
  Bitmap &operator=(Bitmap &&) noexcept = default;

  int Width() const { return static_cast<int>(width_); }
  int Height() const { return static_cast<int>(height_); }
  PixelFormat Format() const { return format_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  size_t Stride() const { return stride_; }

  // Indexed formats: the colour table (may be shorter than the index range; a missing entry
  // counts as black). Empty for 16, 24 and 32 bits.
  const std::vector<RgbQuad> &ColorTable() const { return table_; }
  void SetColorTable(std::vector<RgbQuad> table);
  // The colours-used and important-colours fields the bitmap carries into a saved file.
  uint32_t ColorsUsed() const { return colors_used_; }
  uint32_t ColorsImportant() const { return colors_important_; }
  void SetColorCounts(uint32_t used, uint32_t important) {
    colors_used_ = used;
    colors_important_ = important;
  }
  // 16 and 32 bits: where each channel sits. Defaults: 5-5-5 and 8-8-8.
  const ChannelMasks &Masks() const { return masks_; }

  // Row r, 0 at the top; Stride() bytes. Undefined for r outside 0 to Height() - 1.
  uint8_t *Row(int r) { return pixels_.get() + static_cast<size_t>(height_ - 1 - r) * stride_; }
  const uint8_t *Row(int r) const {
    return pixels_.get() + static_cast<size_t>(height_ - 1 - r) * stride_;
  }
  // The pixel block, bottom row first (the BMP order).
  const uint8_t *Pixels() const { return pixels_.get(); }
  size_t PixelBytes() const { return stride_ * height_; }

  // A new image of this size and format, every pixel 0; the colour table is kept.
  void SetSize(int width, int height, PixelFormat format);
  // Changes the pixel format, converting the pixels in place. To 24 or 32 bits: an index gives
  // its colour-table entry (black past the table), an n-bit channel v becomes
  // (v * 255 + (2^n - 1) / 2) / (2^n - 1), alpha or unused bytes are dropped. To an indexed
  // format: the nearest entry of the colour table (of a default table when there is none).
  void SetPixelFormat(PixelFormat format);
  // Makes this bitmap a copy of other.
  void Assign(const Bitmap &other);

  // BMP reading. Raises EFOpenError when the file cannot be opened and EInvalidGraphic for
  // anything that is not a readable BMP.
  void LoadFromFile(const std::string &path);
  void LoadFromMemory(std::span<const uint8_t> bytes);
  // Loads a BMP whose headers (file header, info header, colour table) are in headers and whose
  // uncompressed pixel rows are the block pixels of pixel_bytes bytes, taken over without a copy.
  void LoadFromDib(std::span<const uint8_t> headers, PixelBlock pixels, size_t pixel_bytes);

  // BMP writing: the bitmap's own format, dimensions, table and colour counts, rows bottom-up.
  // SaveToFile replaces the file atomically (a temporary file in the same directory, flushed,
  // renamed over the target, keeping its permission bits). Raises EFCreateError or
  // EInOutError; on failure the target is as it was.
  std::vector<uint8_t> SaveHeaders() const;
  void SaveToFile(const std::string &path) const;
  std::vector<uint8_t> SaveToMemory() const;

  // Used by the reader: takes over a decoded image whole.
  void Adopt(uint32_t width, uint32_t height, PixelFormat format, PixelBlock pixels,
             std::vector<RgbQuad> table, ChannelMasks masks, uint32_t used, uint32_t important);

 private:
  void Swap(Bitmap &other) noexcept;

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  PixelFormat format_ = PixelFormat::k24Bit;
  size_t stride_ = 0;
  PixelBlock pixels_;
  std::vector<RgbQuad> table_;
  ChannelMasks masks_;
  uint32_t colors_used_ = 0;
  uint32_t colors_important_ = 0;
};

// The default masks of a format (zero for indexed formats and 24 bits).
ChannelMasks DefaultMasks(PixelFormat format);

}  // namespace qv::platform

#endif  // QV_PLATFORM_BITMAP_H
