// BMP reading: file header, every info header version, colour tables, and the uncompressed and
// bit-field pixel layouts. RLE streams are decoded in bmp_rle.cc. Every field from the file is
// checked against the bytes that exist before anything is reserved.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/bitmap.h"
#include "platform/bmp_format.h"
#include "platform/bmp_internal.h"
#include "platform/byte_cursor.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace qv::platform {
namespace bmp {

[[noreturn]] void Fail(const std::string &message) { throw EInvalidGraphic(message); }

namespace {

[[noreturn]] void Truncated(const char *what) { Fail(std::string("Bitmap is truncated: ") + what); }

bool ContiguousMask(uint32_t m) {
  if (m == 0) return true;
  uint32_t shifted = m >> std::countr_zero(m);
  return (shifted & (shifted + 1)) == 0;
}

PixelFormat FormatForBits(uint16_t bits) {
  switch (bits) {
    case 1: return PixelFormat::k1Bit;
    case 4: return PixelFormat::k4Bit;
    case 8: return PixelFormat::k8Bit;
    case 16: return PixelFormat::k16Bit;
    case 24: return PixelFormat::k24Bit;
    case 32: return PixelFormat::k32Bit;
    default: Fail("Unsupported bitmap bit count " + std::to_string(bits));
  }
}

// Formats whose pixels are another image format are refused by name, whatever bit count
// (usually 0) they declare.
void CheckEmbeddedImage(const Header &h) {
  if (h.compression == kJpeg) Fail("JPEG-compressed bitmaps are not supported");
  if (h.compression == kPng) Fail("PNG-compressed bitmaps are not supported");
}

void CheckCompression(const Header &h) {
  switch (h.compression) {
    case kRgb: return;
    case kRle8:
      if (h.bits != 8) Fail("RLE8 compression needs 8 bits per pixel");
      break;
    case kRle4:
      if (h.bits != 4) Fail("RLE4 compression needs 4 bits per pixel");
      break;
    case kBitFields:
      if (h.bits != 16 && h.bits != 32) Fail("Bit-field compression needs 16 or 32 bits per pixel");
      return;
    case kJpeg: Fail("JPEG-compressed bitmaps are not supported");
    case kPng: Fail("PNG-compressed bitmaps are not supported");
    default: Fail("Unsupported bitmap compression " + std::to_string(h.compression));
  }
  if (h.top_down) Fail("An RLE-compressed bitmap cannot be stored top-down");
}

}  // namespace

Header ParseHeaders(std::span<const uint8_t> bytes) {
  ByteCursor in(bytes, Truncated);
  Header h;
  if (in.U16("file header") != kSignature) Fail("Not a bitmap file (no \"BM\" signature)");
  in.Seek(kPixelOffsetOffset, "file header");
  h.pixel_offset = in.U32("file header");
  h.header_size = in.U32("info header");
  if (h.header_size != kCoreHeaderSize && h.header_size != kInfoHeaderSize &&
      h.header_size != kV2HeaderSize && h.header_size != kV3HeaderSize &&
      h.header_size != kV4HeaderSize && h.header_size != kV5HeaderSize)
    Fail("Unsupported bitmap header size " + std::to_string(h.header_size));
  in.Need(h.header_size - 4, "info header");

  int64_t width, height;
  if (h.header_size == kCoreHeaderSize) {
    width = in.U16("info header");
    height = in.U16("info header");
    in.U16("info header");  // planes
    h.bits = in.U16("info header");
  } else {
    width = in.I32("info header");
    height = in.I32("info header");
    in.U16("info header");  // planes
    h.bits = in.U16("info header");
    h.compression = in.U32("info header");
    in.U32("info header");  // image size: not trusted, the file's length decides
    in.U32("info header");  // horizontal resolution
    in.U32("info header");  // vertical resolution
    h.colors_used = in.U32("info header");
    h.colors_important = in.U32("info header");
  }
  if (width < 0) Fail("Invalid bitmap width " + std::to_string(width));
  h.top_down = height < 0;
  if (h.top_down) height = -height;
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max())
    Fail("Bitmap dimensions are too large");
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height);
  CheckEmbeddedImage(h);
  h.format = FormatForBits(h.bits);
  CheckCompression(h);

  h.masks = DefaultMasks(h.format);
  size_t after_header = kFileHeaderSize + h.header_size;
  if (h.compression == kBitFields) {
    if (h.header_size == kInfoHeaderSize) {
      in.Seek(after_header, "bit-field masks");
      after_header += kMaskBlockSize;
    }  // larger headers hold the masks at the same place, right after the first 40 bytes
    h.masks.red = in.U32("bit-field masks");
    h.masks.green = in.U32("bit-field masks");
    h.masks.blue = in.U32("bit-field masks");
    if (!ContiguousMask(h.masks.red) || !ContiguousMask(h.masks.green) || !ContiguousMask(h.masks.blue))
      Fail("Invalid bit-field mask");
  }
  h.table_offset = after_header;
  h.entry_size = h.header_size == kCoreHeaderSize ? kTripleSize : kQuadSize;

  // The table the header declares: colours used (at most 2^bits), else 2^bits. Formats above
  // 8 bits may carry an optional table, which only moves the pixels.
  uint64_t declared = h.colors_used;
  if (IsIndexed(h.format)) {
    uint64_t full = uint64_t{1} << h.bits;
    if (declared == 0 || declared > full || h.header_size == kCoreHeaderSize) declared = full;
    h.table_entries = static_cast<uint32_t>(declared);
  }
  if (h.pixel_offset == 0) {
    // Some writers leave the offset out; the pixels then follow the table.
    uint64_t end = h.table_offset + declared * h.entry_size;
    if (end > bytes.size()) Truncated("colour table");
    h.pixel_offset = static_cast<uint32_t>(end);
  }
  if (h.pixel_offset < h.table_offset) Fail("The pixel data offset lies inside the bitmap headers");
  return h;
}

void CheckPixelCount(const Header &h) {
  uint64_t pixels = static_cast<uint64_t>(h.width) * h.height;
  if (pixels > kMaxPixels)
    throw EImageError("Bitmap of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                      " pixels is too large (at most " + std::to_string(kMaxPixels) + " pixels)");
}

std::vector<RgbQuad> ReadColorTable(std::span<const uint8_t> bytes, const Header &h) {
  std::vector<RgbQuad> table(h.table_entries);  // entries the file lacks stay black
  size_t end = std::min<size_t>(h.pixel_offset, bytes.size());
  size_t available = end > h.table_offset ? (end - h.table_offset) / h.entry_size : 0;
  size_t n = std::min<size_t>(available, h.table_entries);
  const uint8_t *p = bytes.data() + h.table_offset;
  for (size_t i = 0; i < n; ++i, p += h.entry_size) table[i] = {p[0], p[1], p[2], 0};
  return table;
}

namespace {

// Uncompressed and bit-field rows: the stored rows are the file's, turned upright if the file
// is top-down. A last row without its padding is accepted; the padding is then zero.
PixelBlock ReadPlainRows(std::span<const uint8_t> data, const Header &h, size_t stride) {
  size_t total = stride * h.height;
  size_t last_row = (static_cast<size_t>(h.width) * h.bits + 7) / 8;
  size_t needed = h.height == 0 ? 0 : total - stride + last_row;
  if (data.size() < needed) Fail("Bitmap pixel data is truncated");
  CheckPixelCount(h);
  PixelBlock block = AllocatePixels(total);
  if (!block) throw EOutOfMemory("Out of memory for the bitmap's pixels");
  if (total == 0) return block;
  size_t have = std::min(total, data.size());
  if (!h.top_down) {
    std::memcpy(block.get(), data.data(), have);
    std::memset(block.get() + have, 0, total - have);
  } else {
    for (uint32_t y = 0; y < h.height; ++y) {
      size_t from = static_cast<size_t>(y) * stride;
      uint8_t *to = block.get() + static_cast<size_t>(h.height - 1 - y) * stride;
      size_t n = std::min(stride, data.size() - from);
      std::memcpy(to, data.data() + from, n);
      std::memset(to + n, 0, stride - n);
    }
  }
  return block;
}

}  // namespace

}  // namespace bmp

void Bitmap::LoadFromMemory(std::span<const uint8_t> bytes) {
  bmp::Header h = bmp::ParseHeaders(bytes);
  if (h.pixel_offset > bytes.size()) bmp::Fail("The pixel data offset lies past the end of the bitmap file");
  std::vector<RgbQuad> table = bmp::ReadColorTable(bytes, h);
  size_t stride = StrideFor(h.width, h.bits);
  if (h.height != 0 && stride > std::numeric_limits<size_t>::max() / h.height)
    bmp::Fail("Bitmap dimensions are too large");
  std::span<const uint8_t> data = bytes.subspan(h.pixel_offset);
  PixelBlock block = (h.compression == bmp::kRle8 || h.compression == bmp::kRle4)
                         ? bmp::DecodeRle(data, h, stride)
                         : bmp::ReadPlainRows(data, h, stride);
  Adopt(h.width, h.height, h.format, std::move(block), std::move(table), h.masks, h.colors_used,
        h.colors_important);
}

void Bitmap::LoadFromFile(const std::string &path) {
  // Uncompressed rows are read straight into the pixel block; everything else from a copy of
  // the whole file. The headers and the colour table always lie within the first kHeadBytes
  // of a file whose pixels start there.
  constexpr uint64_t kHeadBytes = 65536;
  InputFile file(path);
  std::vector<uint8_t> head(static_cast<size_t>(std::min(file.Size(), kHeadBytes)));
  file.ReadAt(0, head);
  bmp::Header h = bmp::ParseHeaders(head);
  bool plain = h.compression == bmp::kRgb || h.compression == bmp::kBitFields;
  if (!plain || h.pixel_offset > head.size()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    file.ReadAt(0, bytes);
    LoadFromMemory(bytes);
    return;
  }
  std::vector<RgbQuad> table = bmp::ReadColorTable(head, h);
  size_t stride = StrideFor(h.width, h.bits);
  if (h.height != 0 && stride > std::numeric_limits<size_t>::max() / h.height)
    bmp::Fail("Bitmap dimensions are too large");
  size_t total = stride * h.height;
  uint64_t data = file.Size() - h.pixel_offset;
  size_t last_row = (static_cast<size_t>(h.width) * h.bits + 7) / 8;
  size_t needed = h.height == 0 ? 0 : total - stride + last_row;
  if (data < needed) bmp::Fail("Bitmap pixel data is truncated");
  bmp::CheckPixelCount(h);
  PixelBlock block = AllocatePixels(total);
  if (!block) throw EOutOfMemory("Out of memory for the bitmap's pixels");
  size_t have = static_cast<size_t>(std::min<uint64_t>(total, data));
  file.ReadAt(h.pixel_offset, {block.get(), have});
  std::memset(block.get() + have, 0, total - have);
  if (h.top_down && h.height > 1 && stride > 0) {
    // Turn the rows upright in place.
    std::vector<uint8_t> swap(stride);
    for (uint32_t top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom) {
      uint8_t *a = block.get() + static_cast<size_t>(top) * stride, *b = block.get() + static_cast<size_t>(bottom) * stride;
      std::memcpy(swap.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, swap.data(), stride);
    }
  }
  Adopt(h.width, h.height, h.format, std::move(block), std::move(table), h.masks, h.colors_used,
        h.colors_important);
}

void Bitmap::LoadFromDib(std::span<const uint8_t> headers, PixelBlock pixels, size_t pixel_bytes) {
  bmp::Header h = bmp::ParseHeaders(headers);
  if (h.compression != bmp::kRgb || h.top_down || h.pixel_offset != headers.size())
    bmp::Fail("An in-memory bitmap must hold uncompressed bottom-up rows after its headers");
  size_t stride = StrideFor(h.width, h.bits);
  if (h.height != 0 && stride > pixel_bytes / h.height) bmp::Fail("Bitmap pixel data is truncated");
  std::vector<RgbQuad> table = bmp::ReadColorTable(headers, h);
  Adopt(h.width, h.height, h.format, std::move(pixels), std::move(table), h.masks, h.colors_used,
        h.colors_important);
}

}  // namespace qv::platform
