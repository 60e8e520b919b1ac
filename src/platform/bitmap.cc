// The bitmap's storage, copying and format changes.
#include "platform/bitmap.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/bmp_format.h"
#include "platform/exceptions.h"
#include "platform/palette.h"

namespace qv::platform {

// Manages a bitmap's memory: allocates pixel blocks, computes row strides and replaces the image
// state as a whole. SetSize and Assign do the work that can fail first and commit last, through
// Adopt or Swap, so a failure leaves the old image in place. Blocks come from malloc or
// posix_memalign, and free releases both, which lets one deleter serve every block.
void PixelFree::operator()(uint8_t *p) const { std::free(p); }

// A size of 0 still asks for one byte, because malloc(0) may return null and callers read null as
// out of memory.
PixelBlock AllocatePixels(size_t size) {
#ifndef _WIN32
  // Large images are asked for in huge pages: one fault per 2 MiB instead of one per page.
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size >= 2 * kHugePage) {
    void *p = nullptr;
    // Rounded up so that the block ends on a huge-page boundary: 5 MiB becomes 6 MiB.
    size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&p, kHugePage, rounded) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: the block works either way
#endif
    return PixelBlock(static_cast<uint8_t *>(p));
  }
#endif
  // Small blocks, and every block on Windows (where an aligned one needs its own free call).
  return PixelBlock(static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size)));
}

size_t StrideFor(uint32_t width, int bits) {
  uint64_t bits_per_row = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits);
  // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 4 units and a stride of
  // 16 bytes.
  uint64_t bytes = (bits_per_row + 31) / 32 * bmp::kRowAlign;
  if (bytes > std::numeric_limits<size_t>::max() / 2) throw EInvalidGraphic("Bitmap dimensions are too large");
  return static_cast<size_t>(bytes);
}

ChannelMasks DefaultMasks(PixelFormat format) {
  if (format == PixelFormat::k16Bit) return {bmp::kRed555, bmp::kGreen555, bmp::kBlue555};
  if (format == PixelFormat::k32Bit) return {bmp::kRed888, bmp::kGreen888, bmp::kBlue888};
  return {};
}

// Assign depends on every field being exchanged here; a new member has to be added too, or copies
// will lack it.
void Bitmap::Swap(Bitmap &o) noexcept {
  std::swap(width_, o.width_);
  std::swap(height_, o.height_);
  std::swap(format_, o.format_);
  std::swap(stride_, o.stride_);
  std::swap(pixels_, o.pixels_);
  std::swap(table_, o.table_);
  std::swap(masks_, o.masks_);
  std::swap(colors_used_, o.colors_used_);
  std::swap(colors_important_, o.colors_important_);
}

// The limit is the same for every format, so a 1-bit bitmap may also hold 256 entries.
void Bitmap::SetColorTable(std::vector<RgbQuad> table) {
  if (table.size() > static_cast<size_t>(kMaxPaletteEntries))
    throw EInvalidGraphicOperation("A colour table holds at most 256 entries");
  table_ = std::move(table);
}

// Takes the values as given: the caller must supply a block of at least stride times height bytes.
void Bitmap::Adopt(uint32_t width, uint32_t height, PixelFormat format, PixelBlock pixels,
                   std::vector<RgbQuad> table, ChannelMasks masks, uint32_t used,
                   uint32_t important) {
  width_ = width;
  height_ = height;
  format_ = format;
  // StrideFor can throw after the fields above have changed, so a caller working on a live bitmap
  // must have computed the same stride beforehand, as SetSize does.
  stride_ = StrideFor(width, BitsPerPixel(format));
  pixels_ = std::move(pixels);
  table_ = std::move(table);
  masks_ = masks;
  colors_used_ = used;
  colors_important_ = important;
}

void Bitmap::SetSize(int width, int height, PixelFormat format) {
  if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid image dimensions");
  auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  size_t stride = StrideFor(w, BitsPerPixel(format));
  // Dividing avoids the overflow that multiplying first would hide; the zero test guards the
  // division.
  if (h != 0 && stride > std::numeric_limits<size_t>::max() / h)
    throw EOutOfMemory("Bitmap dimensions are too large");
  size_t bytes = stride * h;
  PixelBlock block;
  if (bytes != 0) {
    block = AllocatePixels(bytes);
    if (!block) throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
    std::memset(block.get(), 0, bytes);
  }
  // Copied, not moved, so that table_ is intact if the copy throws. Going to a format above 8 bits
  // drops the table, and going back does not restore it.
  std::vector<RgbQuad> table = IsIndexed(format) ? table_ : std::vector<RgbQuad>();
  Adopt(w, h, format, std::move(block), std::move(table), DefaultMasks(format), colors_used_,
        colors_important_);
}

void Bitmap::Assign(const Bitmap &other) {
  if (&other == this) return;
  Bitmap copy;
  PixelBlock block;
  if (other.PixelBytes() != 0) {
    block = AllocatePixels(other.PixelBytes());
    if (!block) throw EOutOfMemory("Out of memory while copying a bitmap");
    std::memcpy(block.get(), other.pixels_.get(), other.PixelBytes());
  }
  copy.Adopt(other.width_, other.height_, other.format_, std::move(block), other.table_, other.masks_,
             other.colors_used_, other.colors_important_);
  // The old pixels leave with copy and are freed when it goes out of scope.
  Swap(copy);
}

}  // namespace qv::platform
