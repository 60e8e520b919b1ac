// The reader and the writer of the colour reduction's images.
#include "color/dib.h"

#include <cstring>

#include "platform/bmp_format.h"
#include "platform/exceptions.h"

namespace qv::color {

using platform::PixelFormat;
namespace bmp = platform::bmp;

// Builds bitmap images in the writer's own memory and brings source bitmaps to a wanted pixel
// format. The reader converts its bitmap once, at construction. The writer only records size,
// format and palette at first; the first row request allocates the pixel block and fills in the
// headers, and later requests return addresses in that same block. Release must come last, since
// it moves the finished block into the bitmap. A non-null DibPixels is the one sign that an image
// exists.
int32_t AlignedRowBytes(int32_t count, int32_t bits, int32_t alignment) {
  // The sum is done in 64 bits so a wide row can't overflow before the range check. The mask needs
  // alignment to be a power of two. For 5 pixels of 24 bits: 120 + 31 = 151, masked to 128 bits,
  // or 16 bytes.
  int64_t total = static_cast<int64_t>(count) * bits + alignment - 1;
  total &= ~static_cast<int64_t>(alignment - 1);
  if (total / 8 > INT32_MAX) throw EOutOfMemory("Failed to allocate memory for the DIB");
  return static_cast<int32_t>(total / 8);
}

void RaiseImageError(const std::string &message) { throw EImageError(message); }

TDIBReader::TDIBReader(platform::Bitmap &image, PixelFormat format) : TDIB(image, format) {
  image.SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(platform::Bitmap &image, PixelFormat format, int32_t width, int32_t height,
                       platform::PaletteRef palette)
    : TDIB(image, format) {
  if (format != PixelFormat::k8Bit && format != PixelFormat::k24Bit) RaiseImageError("Unsupported PixelFormat");
  if (width == 0 || height == 0) RaiseImageError("Invalid image dimensions");
  ImageHeight = height;
  ImageWidth = width;
  SourcePalette = std::move(palette);
}

uint8_t *TDIBWriter::RowAddress(int row) {
  EnsureDib();
  if (!DibPixels) RaiseImageError("Image has no DIB");
  if (row < 0 || row >= ImageHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  // Rows are stored bottom-up: the header's height is positive.
  size_t stored = static_cast<size_t>(ImageHeight - row - 1);
  // With height 3, row 0 starts two rows into the block and row 2 at its very beginning.
  return DibPixels.get() + stored * static_cast<size_t>(RowBytes);
}

// Storing moves the pixels out, so the header is cleared afterwards too; a later RowAddress would
// start a new image.
void TDIBWriter::Release() {
  StoreIntoBitmap();
  ReleaseDib();
}

void TDIBWriter::EnsureDib() {
  if (!DibPixels) AllocateDib();
}

void TDIBWriter::AllocateDib() {
  ReleaseDib();
  try {
    bool indexed = Format == PixelFormat::k8Bit;
    int bits = platform::BitsPerPixel(Format);
    DibHeaderSize = static_cast<int32_t>(bmp::kInfoHeaderSize + (indexed ? 256 * bmp::kQuadSize : 0));
    RowBytes = AlignedRowBytes(ImageWidth, bits, 32);
    uint64_t pixels = static_cast<uint64_t>(RowBytes) * static_cast<uint64_t>(ImageHeight < 0 ? -static_cast<int64_t>(ImageHeight) : ImageHeight);
    // The product is taken in 64 bits, so an oversized image is caught here before it is narrowed
    // for the allocation.
    if (pixels > UINT32_MAX) throw EOutOfMemory("Failed to allocate memory for the DIB");
    DibPixelsSize = static_cast<size_t>(pixels);

    // The in-memory file: the 14-byte file header, then the info header and colour table.
    size_t header_bytes = bmp::kFileHeaderSize + static_cast<size_t>(DibHeaderSize);
    DibHeader.assign(header_bytes, 0);
    bmp::Headers h;
    h.file_size = static_cast<uint32_t>(header_bytes + DibPixelsSize);
    h.pixel_offset = static_cast<uint32_t>(header_bytes);
    h.width = ImageWidth;
    h.height = ImageHeight;
    h.bits = static_cast<uint16_t>(bits);
    if (indexed) {
      // The palette's entries become quads (blue, green, red, 0); the rest stay zero.
      h.colors_used = 256;
      if (SourcePalette) {
        h.colors_important = static_cast<uint32_t>(SourcePalette->Count());
        uint8_t *quad = DibHeader.data() + bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
        for (const auto &e : SourcePalette->Entries()) {
          quad[0] = e.blue;
          quad[1] = e.green;
          quad[2] = e.red;
          quad += bmp::kQuadSize;
        }
      }
    }
    bmp::WriteHeaders(DibHeader.data(), h);

    DibPixels = platform::AllocatePixels(DibPixelsSize);
    if (!DibPixels) throw EOutOfMemory("Failed to allocate memory for the DIB");
    // Callers write only the pixels; zero the row padding so that no stale memory reaches a file.
    size_t used = (static_cast<size_t>(ImageWidth) * static_cast<size_t>(bits) + 7) / 8;
    // At width 5 and 24 bits, 15 of each row's 16 bytes are used, so one byte is cleared per row.
    for (size_t off = 0; off < DibPixelsSize; off += static_cast<size_t>(RowBytes))
      std::memset(DibPixels.get() + off + used, 0, static_cast<size_t>(RowBytes) - used);
  } catch (...) {
    // Drops the half-built header, leaving the writer with no image, so the next RowAddress tries
    // the allocation again.
    ReleaseDib();
    throw;
  }
}

void TDIBWriter::ReleaseDib() {
  DibHeader.clear();
  DibPixels.reset();
}

void TDIBWriter::StoreIntoBitmap() {
  // Without a built image the bitmap keeps its present content.
  if (!DibPixels) return;
  Image.LoadFromDib(DibHeader, std::move(DibPixels), DibPixelsSize);
}

}  // namespace qv::color
