// Pixel format changes. Everything goes through 24 bits: other formats expand to it by the
// table, mask and scaling rules in bitmap.h, and 24 bits pack down to the target.
#include <bit>
#include <cstring>
#include <limits>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/palette.h"

namespace qv::platform {
namespace {

// Where one channel sits in a 16- or 32-bit pixel and how its n bits scale to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // 2^n - 1; 0 for an empty mask

  // A mask of 0x7C00 gives shift 10 and, with five bits set, max 31.
  explicit Channel(uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      // The shift is done in 64 bits because a mask with all 32 bits set would otherwise shift by
      // the full width of the type.
      max = (uint64_t{1} << std::popcount(m)) - 1;
    }
  }
  uint8_t Scale(uint32_t pixel) const {
    // A channel without bits reads as 0, which also keeps the division below from dividing by
    // zero.
    if (max == 0) return 0;
    uint64_t v = (pixel & mask) >> shift;
    // Adding max / 2 rounds to nearest: for five bits, 16 becomes (4080 + 15) / 31 = 132, and 31
    // becomes 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Rgb {
  uint8_t blue, green, red;
};

// `colors` needs an entry for each index the format can hold, since indexes are not checked here;
// the caller passes 256.
void ExpandIndexed(const Bitmap &b, const uint8_t *src, uint8_t *dst, const Rgb *colors) {
  int bits = BitsPerPixel(b.Format());
  for (int x = 0; x < b.Width(); ++x) {
    unsigned index;
    if (bits == 8) {
      index = src[x];
    } else if (bits == 4) {
      // The left pixel of a pair is the high nibble: byte 0xA3 yields 10, then 3.
      index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    } else {
      // The leftmost pixel is the top bit, so x = 10 reads bit 5 of byte 1.
      index = (src[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
    const Rgb &c = colors[index];
    dst[3 * x] = c.blue;
    dst[3 * x + 1] = c.green;
    dst[3 * x + 2] = c.red;
  }
}

void ExpandMasked(const Bitmap &b, const uint8_t *src, uint8_t *dst) {
  Channel red(b.Masks().red), green(b.Masks().green), blue(b.Masks().blue);
  bool wide = b.Format() == PixelFormat::k32Bit;
  for (int x = 0; x < b.Width(); ++x) {
    uint32_t pixel;
    if (wide) {
      const uint8_t *p = src + 4 * x;
      // Assembling the bytes lowest first makes the masks apply the same way on hosts of either
      // byte order.
      pixel = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    } else {
      const uint8_t *p = src + 2 * x;
      pixel = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    }
    dst[3 * x] = blue.Scale(pixel);
    dst[3 * x + 1] = green.Scale(pixel);
    dst[3 * x + 2] = red.Scale(pixel);
  }
}

// The table an indexed format gets when it is made from 24 bits without a table of its own.
std::vector<RgbQuad> DefaultTable(PixelFormat f) {
  std::vector<RgbQuad> table;
  auto add = [&](const PaletteEntry &e) { table.push_back({e.blue, e.green, e.red, 0}); };
  const Palette &sys = *DefaultSystemPalette();
  if (f == PixelFormat::k1Bit) {
    add(sys[0]);
    add(sys[19]);
  } else if (f == PixelFormat::k4Bit) {
    // The order matters, as positions become pixel indexes: system entry 12 lands at index 7 and
    // entry 7 at index 8, while 8 to 11 are left out.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 12, 7, 13, 14, 15, 16, 17, 18, 19}) add(sys[i]);
  } else {
    PaletteRef halftone = CreateHalftonePalette(GetScreenDC());
    for (const auto &e : halftone->Entries()) add(e);
  }
  return table;
}

void PackRow(const uint8_t *src, uint8_t *dst, size_t stride, int width, PixelFormat f,
             const std::vector<PaletteEntry> &entries) {
  // The 1- and 4-bit cases OR their pixels into the byte, so it must start at zero; this also
  // clears row padding and the fourth byte of 32-bit pixels.
  std::memset(dst, 0, stride);
  for (int x = 0; x < width; ++x) {
    uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
    switch (f) {
      case PixelFormat::k32Bit:
        dst[4 * x] = b;
        dst[4 * x + 1] = g;
        dst[4 * x + 2] = r;
        break;
      case PixelFormat::k16Bit: {
        // Packs 5-5-5 by dropping the low three bits: red 255, green 128, blue 7 gives 0x7E00,
        // stored as 00 7E.
        auto v = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        dst[2 * x] = static_cast<uint8_t>(v);
        dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
      default: {
        auto index = static_cast<unsigned>(NearestPaletteIndex(entries, r, g, b));
        if (f == PixelFormat::k8Bit)
          dst[x] = static_cast<uint8_t>(index);
        else if (f == PixelFormat::k4Bit)
          dst[x >> 1] |= static_cast<uint8_t>(index << ((x & 1) ? 0 : 4));
        else
          dst[x >> 3] |= static_cast<uint8_t>(index << (7 - (x & 7)));
      }
    }
  }
}

}  // namespace

// Each stage builds a separate bitmap and swaps it in when complete. An exception while packing
// therefore leaves this bitmap in 24 bits if the expansion had already run.
void Bitmap::SetPixelFormat(PixelFormat format) {
  if (format == format_) return;
  if (Empty()) {
    Bitmap empty;
    std::vector<RgbQuad> table = IsIndexed(format) ? table_ : std::vector<RgbQuad>();
    // Without pixels there is nothing to convert, so the dimensions and colour counts carry over,
    // and the table does too if the target is indexed.
    empty.Adopt(width_, height_, format, nullptr, std::move(table), DefaultMasks(format), colors_used_,
                colors_important_);
    Swap(empty);
    return;
  }
  if (format_ != PixelFormat::k24Bit) {
    // Expand to 24 bits.
    Bitmap wide;
    wide.SetSize(Width(), Height(), PixelFormat::k24Bit);
    if (IsIndexed(format_)) {
      Rgb colors[256] = {};  // black past the table
      for (size_t i = 0; i < table_.size() && i < 256; ++i)
        colors[i] = {table_[i].blue, table_[i].green, table_[i].red};
      for (int y = 0; y < Height(); ++y) ExpandIndexed(*this, Row(y), wide.Row(y), colors);
    } else {
      for (int y = 0; y < Height(); ++y) ExpandMasked(*this, Row(y), wide.Row(y));
    }
    wide.table_.clear();
    wide.colors_used_ = 0;
    wide.colors_important_ = 0;
    Swap(wide);
  }
  if (format == PixelFormat::k24Bit) return;

  Bitmap packed;
  packed.SetSize(Width(), Height(), format);
  std::vector<RgbQuad> table;
  if (IsIndexed(format)) {
    size_t limit = size_t{1} << BitsPerPixel(format);
    // Expansion clears table_, so a table found here belonged to a bitmap that was already 24-bit.
    // Going from 8 to 4 bits thus uses the default table, not the old colours.
    table = table_.empty() ? DefaultTable(format) : table_;
    // Keeps each index within the pixel's bits: a 256-entry table is cut to 16 for 4-bit output.
    if (table.size() > limit) table.resize(limit);
  }
  std::vector<PaletteEntry> entries;
  for (const auto &q : table) entries.push_back({q.red, q.green, q.blue, 0});
  for (int y = 0; y < Height(); ++y) PackRow(Row(y), packed.Row(y), packed.Stride(), Width(), format, entries);
  packed.table_ = std::move(table);
  packed.colors_used_ = 0;
  packed.colors_important_ = 0;
  Swap(packed);
}

}  // namespace qv::platform
