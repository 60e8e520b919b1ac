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
  kept_.reserve(distinct_.size());
  least_.reserve(distinct_.size());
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
  // One pass finds both distances of every candidate; the least ones wait in least_ for the
  // bound, which needs them all.
  least_.resize(from.size());
  int bound = INT32_MAX;
  for (size_t i = 0; i < from.size(); ++i) {
    const Candidate &c = from[i];
    int lr, mr, lg, mg, lb, mb;
    AxisRange(c.red, lo_r, lo_r + width - 1, lr, mr);
    AxisRange(c.green, lo_g, lo_g + width - 1, lg, mg);
    AxisRange(c.blue, lo_b, lo_b + width - 1, lb, mb);
    least_[i] = lr + lg + lb;
    bound = std::min(bound, mr + mg + mb);
  }
  scratch_.clear();
  for (size_t i = 0; i < from.size(); ++i)
    if (least_[i] <= bound) scratch_.push_back(from[i]);
}

// For colours x of the box, |x - e|^2 - |x - c|^2 = 2 x.(c - e) + |e|^2 - |c|^2 is linear in x,
// so its greatest value over the box is at the corner chosen axis by axis. When that value is
// below zero, or zero with e the lower index, e beats c everywhere in the box and c is dropped.
// A candidate that is the answer somewhere is beaten by none there, so it always stays.
void NearestColorSearch::DropBeaten(int lo_r, int lo_g, int lo_b, int width) {
  auto beats = [&](const Candidate &e, const Candidate &c) {
    auto corner = [&](int lo, int d) { return d > 0 ? lo + width - 1 : lo; };
    int dr = c.red - e.red, dg = c.green - e.green, db = c.blue - e.blue;
    int most = 2 * (corner(lo_r, dr) * dr + corner(lo_g, dg) * dg + corner(lo_b, db) * db) +
               (e.red * e.red + e.green * e.green + e.blue * e.blue) -
               (c.red * c.red + c.green * c.green + c.blue * c.blue);
    return most < 0 || (most == 0 && e.index < c.index);
  };
  kept_.clear();
  for (const Candidate &c : scratch_)
    if (std::none_of(scratch_.begin(), scratch_.end(), [&](const Candidate &e) { return &e != &c && beats(e, c); }))
      kept_.push_back(c);
  scratch_.swap(kept_);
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
  int lo_r = static_cast<int>(r) * kWidth, lo_g = static_cast<int>(g) * kWidth, lo_b = static_cast<int>(b) * kWidth;
  Filter(coarse_[coarse], lo_r, lo_g, lo_b, kWidth);
  DropBeaten(lo_r, lo_g, lo_b, kWidth);

  // Cells with the same candidates share their groups.
  std::string key;
  for (const Candidate &c : scratch_) key.push_back(static_cast<char>(c.index));
  auto [it, fresh] = shared_.try_emplace(std::move(key), 0);
  if (fresh) {
    auto first = static_cast<uint32_t>(groups_.size());
    size_t count = (scratch_.size() + kGroup - 1) / kGroup;
    for (size_t n = 0; n < count; ++n) {
      Group group;
      for (size_t k = 0; k < kGroup; ++k) {
        const Candidate &c = scratch_[std::min(n * kGroup + k, scratch_.size() - 1)];
        group.red_green[2 * k] = static_cast<uint8_t>(c.red);
        group.red_green[2 * k + 1] = static_cast<uint8_t>(c.green);
        group.blue[k] = static_cast<uint8_t>(c.blue);
        group.index[k] = static_cast<uint8_t>(c.index);
      }
      groups_.push_back(group);
    }
    // At least one entry always survives the filter, and at most 32 groups exist.
    it->second = first << kCountBits | static_cast<uint32_t>(count);
  }
  cells_[cell] = it->second;
  return it->second;
}

}  // namespace qv::color
