// Palettes, the nearest-entry search and the screen's halftone palette, which is laid out from
// the system's static colours.
#include "platform/palette.h"

#include <cstdint>

#include "platform/exceptions.h"

namespace qv::platform {

Palette::Palette(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {
  if (entries_.empty() || entries_.size() > static_cast<size_t>(kMaxPaletteEntries))
    throw EInvalidGraphicOperation("A palette holds 1 to 256 entries");
}

PaletteRef CreatePalette(std::vector<PaletteEntry> entries) {
  return std::make_shared<const Palette>(std::move(entries));
}

PaletteRef CopyPalette(const PaletteRef &palette) {
  if (!palette || palette->Count() == 0) return nullptr;
  return CreatePalette(std::vector<PaletteEntry>(palette->Entries().begin(), palette->Entries().end()));
}

int NearestPaletteIndex(std::span<const PaletteEntry> entries, uint8_t red, uint8_t green,
                        uint8_t blue) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    int dr = entries[i].red - red, dg = entries[i].green - green, db = entries[i].blue - blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {  // strict: the lowest index wins among equals
      best_distance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// The screen's halftone palette as the system lays it out: its first ten static colours, the
// 6 x 6 x 6 cube, twenty greys and its last ten static colours. Built here from the stock
// palette's static colours rather than read back from CreateHalftonePalette, whose layout Wine
// does not reproduce, so that a bitmap reduces to the same colours wherever it runs.
PaletteRef CreateHalftonePalette(DeviceContext dc) {
  if (dc == 0) return nullptr;
  const PaletteRef &stock = DefaultSystemPalette();
  if (!stock || stock->Count() != 20) return nullptr;
  std::vector<PaletteEntry> entries;
  entries.reserve(256);
  for (int i = 0; i < 10; ++i) entries.push_back({(*stock)[i].red, (*stock)[i].green, (*stock)[i].blue, 0});
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                           static_cast<uint8_t>(51 * b), 0});
  for (int k = 0; k < 20; ++k) {
    auto level = static_cast<uint8_t>((255 * (k + 1) + 10) / 21);
    entries.push_back({level, level, level, 0});
  }
  for (int i = 10; i < 20; ++i) entries.push_back({(*stock)[i].red, (*stock)[i].green, (*stock)[i].blue, 0});
  return CreatePalette(std::move(entries));
}

}  // namespace qv::platform
