// Building the candidate list of one cell. An entry whose least distance to the cell exceeds
// the smallest greatest distance of any entry to the cell can never be nearest (nor tie) for a
// colour in the cell, so it is left out; the others are kept, sorted by least distance, index
// breaking ties. Repeated colours are dropped up front: a later copy can never win a tie.
#include "color/nearest_search.h"

#include <algorithm>

namespace qv::color {

NearestColorSearch::NearestColorSearch(std::span<const platform::PaletteEntry> entries)
    : cell_start_(size_t{1} << (3 * kAxisBits), kUnbuilt), cell_start_end_(size_t{1} << (3 * kAxisBits), 0) {
  for (size_t i = 0; i < entries.size(); ++i) {
    bool seen = false;
    for (const auto &d : distinct_)
      if (d.red == entries[i].red && d.green == entries[i].green && d.blue == entries[i].blue) {
        seen = true;
        break;
      }
    if (!seen) {
      distinct_.push_back(entries[i]);
      distinct_index_.push_back(static_cast<int16_t>(i));
    }
  }
}

namespace {

// Least and greatest squared distance along one axis from v to the levels lo..hi.
inline void AxisRange(int v, int lo, int hi, int &least, int &most) {
  int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
  int far = std::max(v - lo < 0 ? lo - v : v - lo, hi - v < 0 ? v - hi : hi - v);
  least = below * below;
  most = far * far;
}

}  // namespace

uint32_t NearestColorSearch::BuildCell(uint32_t cell) {
  constexpr int kWidth = 1 << kCellShift;
  int lo_r = static_cast<int>(cell >> (2 * kAxisBits)) * kWidth;
  int lo_g = static_cast<int>((cell >> kAxisBits) & ((1u << kAxisBits) - 1)) * kWidth;
  int lo_b = static_cast<int>(cell & ((1u << kAxisBits) - 1)) * kWidth;

  std::vector<Candidate> found;
  found.reserve(distinct_.size());
  int bound = INT32_MAX;
  for (size_t i = 0; i < distinct_.size(); ++i) {
    const auto &e = distinct_[i];
    int lr, mr, lg, mg, lb, mb;
    AxisRange(e.red, lo_r, lo_r + kWidth - 1, lr, mr);
    AxisRange(e.green, lo_g, lo_g + kWidth - 1, lg, mg);
    AxisRange(e.blue, lo_b, lo_b + kWidth - 1, lb, mb);
    bound = std::min(bound, mr + mg + mb);
    found.push_back({lr + lg + lb, e.red, e.green, e.blue, distinct_index_[i]});
  }
  std::erase_if(found, [bound](const Candidate &c) { return c.floor > bound; });
  std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
    return a.floor != b.floor ? a.floor < b.floor : a.index < b.index;
  });
  auto start = static_cast<uint32_t>(pool_.size());
  pool_.insert(pool_.end(), found.begin(), found.end());
  cell_start_[cell] = start;
  cell_start_end_[cell] = static_cast<uint32_t>(pool_.size());
  return start;
}

}  // namespace qv::color
