// Colour lookups: which palette index stands for a colour, and what colour that index really
// has. One searches an arbitrary palette; three compute the answer for palettes that follow a
// rule (colour cube, grey levels, black and white). Also the fixed palettes' builders.
//
// A lookup borrows nothing it must free: the palette is shared, and never changed.
#ifndef QV_COLOR_LOOKUP_H
#define QV_COLOR_LOOKUP_H

#include <cstdint>
#include <memory>
#include <vector>

#include "color/nearest_search.h"
#include "platform/palette.h"

namespace qv::color {

class TColorLookup {
 public:
  virtual ~TColorLookup() = default;
  // The palette index for (red, green, blue); the chosen entry's colour goes to the out values.
  virtual uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                           uint8_t &out_green, uint8_t &out_blue) = 0;
  // How many colours the lookup can return; 0 means an empty palette.
  int32_t ColorCount = 0;
};

// The nearest entry of any palette (smallest squared distance, lowest index among equals).
// Over none it has ColorCount 0 and must not be asked.
class TSlowColorLookup final : public TColorLookup {
 public:
  explicit TSlowColorLookup(platform::PaletteRef palette);
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                   uint8_t &out_blue) override {
    if (!search_) return 255;  // no palette: the platform's failure value, cut to a byte
    auto index = static_cast<uint8_t>(search_->Find(red, green, blue));
    const platform::PaletteEntry &e = Entries[index];
    out_red = e.red;
    out_green = e.green;
    out_blue = e.blue;
    return index;
  }

  std::vector<platform::PaletteEntry> Entries;  // copied at construction
  platform::PaletteRef PaletteHandle;

 private:
  std::unique_ptr<NearestColorSearch> search_;
};

// The 6 x 6 x 6 cube of MakeCubePalette: level (v + 3) / 51 per channel, index 36r + 6g + b.
class TNetscapeColorLookup final : public TColorLookup {
 public:
  explicit TNetscapeColorLookup(const platform::PaletteRef &) { ColorCount = 216; }
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                   uint8_t &out_blue) override {
    unsigned r = (red + 3u) / 51, g = (green + 3u) / 51, b = (blue + 3u) / 51;
    out_red = static_cast<uint8_t>(51 * r);
    out_green = static_cast<uint8_t>(51 * g);
    out_blue = static_cast<uint8_t>(51 * b);
    return static_cast<uint8_t>(36 * r + 6 * g + b);
  }
};

// 256 grey levels: (77 red + 150 green + 29 blue) >> 8 is index and grey level.
class TGrayScaleLookup final : public TColorLookup {
 public:
  explicit TGrayScaleLookup(const platform::PaletteRef &) { ColorCount = 256; }
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                   uint8_t &out_blue) override {
    auto grey = static_cast<uint8_t>((77u * red + 150u * green + 29u * blue) >> 8);
    out_red = out_green = out_blue = grey;
    return grey;
  }
};

// Black (0) or white (1): white when 77 red + 150 green + 29 blue exceeds 127 * 256.
class TMonochromeLookup final : public TColorLookup {
 public:
  explicit TMonochromeLookup(const platform::PaletteRef &) { ColorCount = 2; }
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                   uint8_t &out_blue) override {
    bool white = 77u * red + 150u * green + 29u * blue > 32512u;
    out_red = out_green = out_blue = white ? 255 : 0;
    return white ? 1 : 0;
  }
};

// Fixed palettes, each new. Entry i of the cube is (51r, 51g, 51b) for i = 36r + 6g + b, flags
// 0; the others carry the no-collapse flag: 256 greys (i, i, i); black and white; black, 128,
// 192 and white greys.
platform::PaletteRef MakeCubePalette();
platform::PaletteRef MakeGray256Palette();
platform::PaletteRef MakeBlackWhitePalette();
platform::PaletteRef MakeSystemGray4Palette();
// The screen's halftone palette. Raises EOutOfResources when the screen cannot be had.
platform::PaletteRef MakeScreenHalftonePalette();

// Returns handle when it is not 0; otherwise raises EOutOfResources with the system's text for
// the last error, or "Out of system resources" when there is none.
platform::DeviceContext RequireGdiHandle(platform::DeviceContext handle);

}  // namespace qv::color

#endif  // QV_COLOR_LOOKUP_H
