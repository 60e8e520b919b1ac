// BMP writing: a 40-byte info header (with bit-field masks when a 16- or 32-bit bitmap has
// other than the default masks), the colour table, and the pixel block as stored (bottom-up).
#include <cstring>

#include "platform/bitmap.h"
#include "platform/bmp_format.h"
#include "platform/byte_cursor.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace qv::platform {

std::vector<uint8_t> Bitmap::SaveHeaders() const {
  int bits = BitsPerPixel(format_);
  bool masked = !IsIndexed(format_) && format_ != PixelFormat::k24Bit && masks_ != DefaultMasks(format_);

  // The table written: the bitmap's own, cut to the index range; an indexed bitmap without one
  // gets a black table, so that the file stays readable.
  std::vector<RgbQuad> table;
  uint32_t used = 0, important = colors_important_;
  if (IsIndexed(format_)) {
    size_t full = size_t{1} << bits;
    table = table_.empty() ? std::vector<RgbQuad>(full) : table_;
    if (table.size() > full) table.resize(full);
    // Keep the carried count when it describes the table; otherwise describe what is written.
    if (colors_used_ == table.size() || (colors_used_ == 0 && table.size() == full))
      used = colors_used_;
    else
      used = static_cast<uint32_t>(table.size());
    if (important > table.size()) important = static_cast<uint32_t>(table.size());
  } else {
    important = 0;
  }

  size_t header_bytes = bmp::kFileHeaderSize + bmp::kInfoHeaderSize + (masked ? bmp::kMaskBlockSize : 0) +
                        table.size() * bmp::kQuadSize;
  uint64_t file_size = header_bytes + PixelBytes();
  std::vector<uint8_t> out(header_bytes, 0);
  bmp::Headers h;
  h.file_size = file_size > UINT32_MAX ? 0 : static_cast<uint32_t>(file_size);
  h.pixel_offset = static_cast<uint32_t>(header_bytes);
  h.width = static_cast<int32_t>(width_);
  h.height = static_cast<int32_t>(height_);
  h.bits = static_cast<uint16_t>(bits);
  h.compression = masked ? bmp::kBitFields : bmp::kRgb;
  h.image_size = PixelBytes() > UINT32_MAX ? 0 : static_cast<uint32_t>(PixelBytes());
  h.colors_used = used;
  h.colors_important = important;
  bmp::WriteHeaders(out.data(), h);
  uint8_t *q = out.data() + bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
  if (masked) {
    PutU32(q, masks_.red);
    PutU32(q + 4, masks_.green);
    PutU32(q + 8, masks_.blue);
    q += bmp::kMaskBlockSize;
  }
  for (const RgbQuad &e : table) {
    q[0] = e.blue;
    q[1] = e.green;
    q[2] = e.red;
    q[3] = 0;
    q += bmp::kQuadSize;
  }
  return out;
}

void Bitmap::SaveToFile(const std::string &path) const {
  std::vector<uint8_t> headers = SaveHeaders();
  ReplaceFileAtomically(path, {std::span<const uint8_t>(headers),
                               std::span<const uint8_t>(pixels_.get(), PixelBytes())});
}

std::vector<uint8_t> Bitmap::SaveToMemory() const {
  std::vector<uint8_t> out = SaveHeaders();
  out.insert(out.end(), pixels_.get(), pixels_.get() + PixelBytes());
  return out;
}

}  // namespace qv::platform
