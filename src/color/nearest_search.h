// The nearest palette entry to a colour, answered as the full search answers it (smallest
// squared distance in red, green and blue, lowest index among equals) but without visiting
// every entry. The colour cube is cut into cells; each cell keeps, once it is first asked
// about, the few entries that can be nearest to some colour inside it.
#ifndef QV_COLOR_NEAREST_SEARCH_H
#define QV_COLOR_NEAREST_SEARCH_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/palette.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    uint32_t span = cells_[cell];
    if (span == kUnbuilt) span = BuildCell(cell);
    const Group *g = groups_.data() + (span >> kCountBits);
    const Group *end = g + (span & kCountMask);
    // Keys are distance * 256 + index, so the least key is the nearest entry with the lowest
    // index among equals. Every candidate is looked at: the lists are short, and a fixed
    // number of steps per group spares the branches an early exit would cost.
#if defined(__SSE2__)
    const __m128i q_rg = _mm_set1_epi32(static_cast<int>(red) | static_cast<int>(green) << 16);
    const __m128i q_b = _mm_set1_epi32(static_cast<int>(blue));
    auto min = [](__m128i a, __m128i b) {
      __m128i smaller = _mm_cmplt_epi32(a, b);
      return _mm_or_si128(_mm_and_si128(smaller, a), _mm_andnot_si128(smaller, b));
    };
    auto step = [&](const Group &group, __m128i least) {
      __m128i d_rg = _mm_sub_epi16(_mm_load_si128(&group.red_green), q_rg);
      __m128i d_b = _mm_sub_epi16(_mm_load_si128(&group.blue), q_b);
      __m128i d = _mm_add_epi32(_mm_madd_epi16(d_rg, d_rg), _mm_madd_epi16(d_b, d_b));
      return min(_mm_or_si128(_mm_slli_epi32(d, 8), _mm_load_si128(&group.index)), least);
    };
    // Every cell has at least kMinGroups groups, so those need no test.
    __m128i least = min(step(g[0], _mm_set1_epi32(INT32_MAX)), step(g[1], _mm_set1_epi32(INT32_MAX)));
    for (g += kMinGroups; g < end; ++g) least = step(*g, least);
    least = min(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = min(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t best = _mm_cvtsi128_si32(least);
#else
    int32_t best = INT32_MAX;
    for (; g < end; ++g) {
      for (int k = 0; k < kGroup; ++k) {
        int dr = g->rgb[k][0] - red, dg = g->rgb[k][1] - green, db = g->rgb[k][2] - blue;
        int32_t key = (dr * dr + dg * dg + db * db) << 8 | g->key_index[k];
        best = key < best ? key : best;
      }
    }
#endif
    return static_cast<int>(best & 0xFF);
  }

 private:
  static constexpr int kAxisBits = 5;  // 32 cells per axis, 8 levels wide
  static constexpr int kCellShift = 8 - kAxisBits;
  // Cells are built from the candidates of the coarse cell around them, which are filtered
  // from all entries.
  static constexpr int kCoarseAxisBits = 3;  // 8 coarse cells per axis, 32 levels wide
  static constexpr int kGroup = 4;           // candidates are kept in groups of four
  static constexpr size_t kMinGroups = 2;    // short lists are padded to this many groups
  static constexpr int kCountBits = 7;       // a cell's span: first group << 7 | groups
  static constexpr uint32_t kCountMask = (1u << kCountBits) - 1;
  static constexpr uint32_t kUnbuilt = 0;    // no cell has zero groups

  struct Candidate {
    int32_t red, green, blue, index;
  };
  // Four candidates side by side; a short group repeats its last candidate, and a short list
  // its last group, which changes nothing about the least key.
  struct Group {
#if defined(__SSE2__)
    __m128i red_green;  // 16-bit red, green of each candidate
    __m128i blue;       // 16-bit blue, 0 of each candidate
    __m128i index;      // 32-bit index of each candidate
#else
    int16_t rgb[kGroup][3];
    int32_t key_index[kGroup];
#endif
  };

  uint32_t BuildCell(uint32_t cell);
  // The candidates among from for the box lo..lo + width - 1 on each axis, into scratch_.
  void Filter(const std::vector<Candidate> &from, int lo_r, int lo_g, int lo_b, int width);

  std::vector<Candidate> distinct_;  // first occurrence of each colour, with its index
  std::vector<uint32_t> cells_;
  std::vector<Group> groups_;
  std::vector<std::vector<Candidate>> coarse_;
  std::vector<uint8_t> coarse_built_;
  std::vector<Candidate> scratch_;
};

}  // namespace qv::color

#endif  // QV_COLOR_NEAREST_SEARCH_H
