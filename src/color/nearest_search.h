// The nearest palette entry to a colour, answered as the full search answers it (smallest
// squared distance in red, green and blue, lowest index among equals) but without visiting
// every entry. The colour cube is cut into cells; each cell keeps, once it is first asked
// about, the few entries that can be nearest to some colour inside it. Cells with the same
// candidates share one list, which keeps the lists few and close together in the cache.
#ifndef QV_COLOR_NEAREST_SEARCH_H
#define QV_COLOR_NEAREST_SEARCH_H

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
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
  [[gnu::always_inline]] int Find(uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t cell = static_cast<uint32_t>(red >> kCellShift) << (2 * kAxisBits) |
                    static_cast<uint32_t>(green >> kCellShift) << kAxisBits |
                    static_cast<uint32_t>(blue >> kCellShift);
    uint32_t span = cells_[cell];
    if (span == kUnbuilt) span = BuildCell(cell);
    const Group *g = groups_.data() + (span >> kCountBits);
    const Group *end = g + (span & kCountMask);
    // Keys are distance * 256 + index, so the least key is the nearest entry with the lowest
    // index among equals. Every candidate of a group is looked at: a fixed number of steps
    // spares the branches an early exit would cost.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i q_rg = _mm_set1_epi32(static_cast<int>(red) | static_cast<int>(green) << 16);
    const __m128i q_b = _mm_set1_epi32(static_cast<int>(blue));
    // Written as a vector select, so that a compiler targeting SSE4.1 makes it one pminsd.
    auto min = [](__m128i a, __m128i b) {
      using v4si = int32_t __attribute__((vector_size(16)));
      v4si x = reinterpret_cast<v4si>(a), y = reinterpret_cast<v4si>(b);
      return reinterpret_cast<__m128i>(x < y ? x : y);
    };
    // Keys of candidates 0-3 and 4-7 of a group.
    auto keys = [&](const Group &group, __m128i &low, __m128i &high) {
      __m128i rg = _mm_load_si128(reinterpret_cast<const __m128i *>(group.red_green));
      __m128i d_lo = _mm_sub_epi16(_mm_unpacklo_epi8(rg, zero), q_rg);
      __m128i d_hi = _mm_sub_epi16(_mm_unpackhi_epi8(rg, zero), q_rg);
      __m128i b16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(group.blue)), zero);
      __m128i b_lo = _mm_sub_epi16(_mm_unpacklo_epi16(b16, zero), q_b);
      __m128i b_hi = _mm_sub_epi16(_mm_unpackhi_epi16(b16, zero), q_b);
      __m128i i16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(group.index)), zero);
      __m128i s_lo = _mm_add_epi32(_mm_madd_epi16(d_lo, d_lo), _mm_madd_epi16(b_lo, b_lo));
      __m128i s_hi = _mm_add_epi32(_mm_madd_epi16(d_hi, d_hi), _mm_madd_epi16(b_hi, b_hi));
      low = _mm_or_si128(_mm_slli_epi32(s_lo, 8), _mm_unpacklo_epi16(i16, zero));
      high = _mm_or_si128(_mm_slli_epi32(s_hi, 8), _mm_unpackhi_epi16(i16, zero));
    };
    __m128i low, high;
    keys(*g, low, high);  // every cell has at least one group
    __m128i least = min(low, high);
    for (++g; g < end; ++g) {
      keys(*g, low, high);
      least = min(least, min(low, high));
    }
    least = min(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = min(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t best = _mm_cvtsi128_si32(least);
#else
    int32_t best = INT32_MAX;
    for (; g < end; ++g) {
      for (int k = 0; k < kGroup; ++k) {
        int dr = g->red_green[2 * k] - red, dg = g->red_green[2 * k + 1] - green, db = g->blue[k] - blue;
        int32_t key = (dr * dr + dg * dg + db * db) << 8 | g->index[k];
        best = key < best ? key : best;
      }
    }
#endif
    return static_cast<int>(best & 0xFF);
  }

 private:
  static constexpr int kAxisBits = 4;  // 16 cells per axis, 16 levels wide
  static constexpr int kCellShift = 8 - kAxisBits;
  // Cells are built from the candidates of the coarse cell around them, which are filtered
  // from all entries.
  static constexpr int kCoarseAxisBits = 3;  // 8 coarse cells per axis, 32 levels wide
  static constexpr int kGroup = 8;           // candidates are kept in groups of eight
  static constexpr int kCountBits = 6;       // a cell's span: first group << 6 | groups
  static constexpr uint32_t kCountMask = (1u << kCountBits) - 1;
  static constexpr uint32_t kUnbuilt = 0;    // no cell has zero groups

  struct Candidate {
    int32_t red, green, blue, index;
  };
  // Eight candidates side by side, as bytes; a short group repeats its last candidate, which
  // changes nothing about the least key.
  struct alignas(32) Group {
    uint8_t red_green[2 * kGroup];  // red, green of each candidate
    uint8_t blue[kGroup];
    uint8_t index[kGroup];
  };

  uint32_t BuildCell(uint32_t cell);
  // The candidates among from for the box lo..lo + width - 1 on each axis, into scratch_.
  void Filter(const std::vector<Candidate> &from, int lo_r, int lo_g, int lo_b, int width);
  // Drops from scratch_ the candidates another one of scratch_ beats over the whole box.
  void DropBeaten(int lo_r, int lo_g, int lo_b, int width);

  std::vector<Candidate> distinct_;  // first occurrence of each colour, with its index
  std::vector<uint32_t> cells_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, uint32_t> shared_;  // candidate indices -> span
  std::vector<std::vector<Candidate>> coarse_;
  std::vector<uint8_t> coarse_built_;
  std::vector<Candidate> scratch_;
  std::vector<Candidate> kept_;  // DropBeaten's survivors
  std::vector<int> least_;       // Filter's least distances, one per candidate filtered
};

}  // namespace qv::color

#endif  // QV_COLOR_NEAREST_SEARCH_H
