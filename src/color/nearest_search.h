// The nearest palette entry to a colour, answered as the full search answers it (smallest
// squared distance in red, green and blue, lowest index among equals) but without visiting
// every entry. The colour cube is cut into cells; each cell keeps, once it is first asked
// about, the entries that can be nearest to some colour inside it.
#ifndef QV_COLOR_NEAREST_SEARCH_H
#define QV_COLOR_NEAREST_SEARCH_H

#include <cstdint>
#include <span>
#include <vector>

#include "platform/palette.h"

namespace qv::color {

class NearestColorSearch {
 public:
  // entries: 1 to 256 palette entries, copied.
  explicit NearestColorSearch(std::span<const platform::PaletteEntry> entries);

  // The index platform::NearestPaletteIndex would give. Not const: builds cells on demand.
  int Find(uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t cell = static_cast<uint32_t>(red >> kCellShift) << (2 * kAxisBits) |
                    static_cast<uint32_t>(green >> kCellShift) << kAxisBits |
                    static_cast<uint32_t>(blue >> kCellShift);
    uint32_t start = cell_start_[cell];
    if (start == kUnbuilt) start = BuildCell(cell);
    const Candidate *c = pool_.data() + start;
    const Candidate *end = pool_.data() + cell_start_end_[cell];
    int best_distance = INT32_MAX;
    int best = 0;
    for (; c != end; ++c) {
      // Candidates are ordered by their least distance to the cell: none later can win.
      if (c->floor > best_distance) break;
      int dr = c->red - red, dg = c->green - green, db = c->blue - blue;
      int d = dr * dr + dg * dg + db * db;
      if (d < best_distance || (d == best_distance && c->index < best)) {
        best_distance = d;
        best = c->index;
      }
    }
    return best;
  }

 private:
  static constexpr int kAxisBits = 5;  // 32 cells per axis, 8 levels wide
  static constexpr int kCellShift = 8 - kAxisBits;
  static constexpr uint32_t kUnbuilt = UINT32_MAX;

  struct Candidate {
    int32_t floor;  // least squared distance from the entry to any colour of the cell
    int16_t red, green, blue;
    int16_t index;
  };

  uint32_t BuildCell(uint32_t cell);

  std::vector<platform::PaletteEntry> distinct_;  // first occurrence of each colour
  std::vector<int16_t> distinct_index_;          // its index in the palette
  std::vector<uint32_t> cell_start_;
  std::vector<uint32_t> cell_start_end_;
  std::vector<Candidate> pool_;
};

}  // namespace qv::color

#endif  // QV_COLOR_NEAREST_SEARCH_H
