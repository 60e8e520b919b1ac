// RLE8 and RLE4 decoding. Rows are bottom-up in the stream as in the block. Runs that reach past
// the width of their row are clipped to it (some encoders write the row padding as pixels);
// pixels the stream never sets stay 0. A stream that writes past the last row, or ends without
// its end-of-bitmap marker, is refused.
#include <cstring>

#include "platform/bmp_format.h"
#include "platform/bmp_internal.h"
#include "platform/byte_cursor.h"
#include "platform/exceptions.h"

namespace qv::platform::bmp {
namespace {

[[noreturn]] void RleTruncated(const char *) { Fail("RLE data ends without its end marker"); }

class RleCanvas {
 public:
  RleCanvas(uint8_t *block, size_t stride, uint32_t width, uint32_t height, bool nibbles)
      : block_(block), stride_(stride), width_(width), height_(height), nibbles_(nibbles) {}

  void Put(uint8_t value) {
    if (y_ >= height_) Fail("RLE data runs past the last row");
    if (x_ < width_) {
      uint8_t *row = block_ + static_cast<size_t>(y_) * stride_;
      if (!nibbles_)
        row[x_] = value;
      else if ((x_ & 1) == 0)
        row[x_ >> 1] = static_cast<uint8_t>((row[x_ >> 1] & 0x0F) | value << 4);
      else
        row[x_ >> 1] = static_cast<uint8_t>((row[x_ >> 1] & 0xF0) | (value & 0x0F));
    }
    ++x_;  // past the width: clipped
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Delta(uint8_t right, uint8_t up) {
    x_ += right;
    y_ += up;
    if (y_ > height_ || (y_ == height_ && x_ > 0)) Fail("RLE data runs past the last row");
  }

 private:
  uint8_t *block_;
  size_t stride_;
  uint32_t width_, height_;
  bool nibbles_;
  uint64_t x_ = 0;
  uint64_t y_ = 0;
};

}  // namespace

PixelBlock DecodeRle(std::span<const uint8_t> data, const Header &h, size_t stride) {
  size_t total = stride * h.height;
  if (static_cast<uint64_t>(h.width) * h.height > data.size() * kRlePixelsPerByte + kRleSlack)
    Fail("The bitmap's dimensions are too large for its RLE data");
  CheckPixelCount(h);
  PixelBlock block = AllocatePixels(total);
  if (!block) throw EOutOfMemory("Out of memory for the bitmap's pixels");
  std::memset(block.get(), 0, total);

  bool nibbles = h.compression == kRle4;
  RleCanvas canvas(block.get(), stride, h.width, h.height, nibbles);
  ByteCursor in(data, RleTruncated);
  for (;;) {
    uint8_t count = in.U8("run");
    uint8_t value = in.U8("run");
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i)
        canvas.Put(nibbles ? static_cast<uint8_t>((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == kRleEndOfLine) {
      canvas.EndOfLine();
    } else if (value == kRleEndOfBitmap) {
      return block;
    } else if (value == kRleDelta) {
      uint8_t right = in.U8("delta");
      uint8_t up = in.U8("delta");
      canvas.Delta(right, up);
    } else {
      // An absolute run of `value` pixels, padded to a 16-bit boundary.
      size_t bytes = nibbles ? (value + 1u) / 2 : value;
      auto run = in.Take(bytes, "absolute run");
      for (unsigned i = 0; i < value; ++i)
        canvas.Put(nibbles ? static_cast<uint8_t>((i & 1) ? run[i >> 1] & 0x0F : run[i >> 1] >> 4) : run[i]);
      if (bytes & 1) in.Skip(1, "absolute run");
    }
  }
}

}  // namespace qv::platform::bmp
