// Building the candidate list of a cell. An entry whose least distance to the cell exceeds the
// smallest greatest distance of any entry to the cell can never be nearest (nor tie) for a
// colour in the cell, so it is left out; the others are kept in index order. A cell filters
// the list of the coarse cell that holds it: whatever can be nearest in the cell can be
// nearest in the coarse cell. Repeated colours are dropped up front: a later copy can never
// win a tie.
#include "color/nearest_search.h"

#include <algorithm>

namespace qv::color {

NearestColorSearch::NearestColorSearch(std::span<const platform::PaletteEntry> entries)
    : cells_(size_t{1} << (3 * kAxisBits), kUnbuilt),
      coarse_(size_t{1} << (3 * kCoarseAxisBits)),
      coarse_built_(size_t{1} << (3 * kCoarseAxisBits), 0) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto &e = entries[i];
    bool seen = std::any_of(distinct_.begin(), distinct_.end(), [&](const Candidate &d) {
      return d.red == e.red && d.green == e.green && d.blue == e.blue;
    });
    if (!seen) distinct_.push_back({e.red, e.green, e.blue, static_cast<int32_t>(i)});
  }
  scratch_.reserve(distinct_.size());
}

namespace {

// Least and greatest squared distance along one axis from v to the levels lo..hi.
inline void AxisRange(int v, int lo, int hi, int &least, int &most) {
  int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
  int far = std::max(v > lo ? v - lo : lo - v, v > hi ? v - hi : hi - v);
  least = below * below;
  most = far * far;
}

}  // namespace

void NearestColorSearch::Filter(const std::vector<Candidate> &from, int lo_r, int lo_g, int lo_b,
                                int width) {
  int bound = INT32_MAX;
  for (const Candidate &c : from) {
    int lr, mr, lg, mg, lb, mb;
    AxisRange(c.red, lo_r, lo_r + width - 1, lr, mr);
    AxisRange(c.green, lo_g, lo_g + width - 1, lg, mg);
    AxisRange(c.blue, lo_b, lo_b + width - 1, lb, mb);
    bound = std::min(bound, mr + mg + mb);
  }
  scratch_.clear();
  for (const Candidate &c : from) {
    int lr, mr, lg, mg, lb, mb;
    AxisRange(c.red, lo_r, lo_r + width - 1, lr, mr);
    AxisRange(c.green, lo_g, lo_g + width - 1, lg, mg);
    AxisRange(c.blue, lo_b, lo_b + width - 1, lb, mb);
    if (lr + lg + lb <= bound) scratch_.push_back(c);
  }
}

uint32_t NearestColorSearch::BuildCell(uint32_t cell) {
  constexpr uint32_t kMask = (1u << kAxisBits) - 1;
  constexpr int kDrop = kAxisBits - kCoarseAxisBits;
  uint32_t r = cell >> (2 * kAxisBits), g = (cell >> kAxisBits) & kMask, b = cell & kMask;
  uint32_t coarse = (r >> kDrop) << (2 * kCoarseAxisBits) | (g >> kDrop) << kCoarseAxisBits | (b >> kDrop);
  if (!coarse_built_[coarse]) {
    constexpr int kCoarseWidth = 1 << (8 - kCoarseAxisBits);
    Filter(distinct_, static_cast<int>(r >> kDrop) * kCoarseWidth, static_cast<int>(g >> kDrop) * kCoarseWidth,
           static_cast<int>(b >> kDrop) * kCoarseWidth, kCoarseWidth);
    coarse_[coarse] = scratch_;
    coarse_built_[coarse] = 1;
  }
  constexpr int kWidth = 1 << kCellShift;
  Filter(coarse_[coarse], static_cast<int>(r) * kWidth, static_cast<int>(g) * kWidth,
         static_cast<int>(b) * kWidth, kWidth);

  auto first = static_cast<uint32_t>(groups_.size());
  size_t count = (scratch_.size() + kGroup - 1) / kGroup;
  for (size_t n = 0; n < count; ++n) {
    const Candidate *c[kGroup];
    for (size_t k = 0; k < kGroup; ++k) c[k] = &scratch_[std::min(n * kGroup + k, scratch_.size() - 1)];
    Group group;
#if defined(__SSE2__)
    group.red_green = _mm_setr_epi16(static_cast<int16_t>(c[0]->red), static_cast<int16_t>(c[0]->green),
                                     static_cast<int16_t>(c[1]->red), static_cast<int16_t>(c[1]->green),
                                     static_cast<int16_t>(c[2]->red), static_cast<int16_t>(c[2]->green),
                                     static_cast<int16_t>(c[3]->red), static_cast<int16_t>(c[3]->green));
    group.blue = _mm_setr_epi32(c[0]->blue, c[1]->blue, c[2]->blue, c[3]->blue);
    group.index = _mm_setr_epi32(c[0]->index, c[1]->index, c[2]->index, c[3]->index);
#else
    for (size_t k = 0; k < kGroup; ++k) {
      group.rgb[k][0] = static_cast<int16_t>(c[k]->red);
      group.rgb[k][1] = static_cast<int16_t>(c[k]->green);
      group.rgb[k][2] = static_cast<int16_t>(c[k]->blue);
      group.key_index[k] = c[k]->index;
    }
#endif
    groups_.push_back(group);
  }
  for (; count < kMinGroups; ++count) groups_.push_back(groups_.back());
  // At least one entry always survives the filter, and at most 64 groups exist.
  uint32_t span = first << kCountBits | static_cast<uint32_t>(count);
  cells_[cell] = span;
  return span;
}

}  // namespace qv::color
