// The nearest-colour engine and the Floyd-Steinberg engine, and the engine factory.
#include "color/dither.h"

#include "color/color.h"

namespace qv::color {
namespace {

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                                   uint8_t &out_green, uint8_t &out_blue) {
  uint8_t index = ColorMap.MapColor(red, green, blue, out_red, out_green, out_blue);
  AdvanceColumn();
  return index;
}

void TDitherEngine::NextRow() {
  StepDirection = -StepDirection;
  CurrentColumn = StepDirection == 1 ? 0 : RowWidth - 1;
}

void TDitherEngine::DitherRow(const uint8_t *bgr, uint8_t *indices) {
  uint8_t r = 0, g = 0, b = 0;
  for (int32_t c = CurrentColumn; c >= 0 && c < RowWidth; c = CurrentColumn)
    indices[c] = DitherPixel(bgr[3 * c + 2], bgr[3 * c + 1], bgr[3 * c], r, g, b);
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int32_t row_width, TColorLookup &lookup)
    : TDitherEngine(row_width, lookup) {
  for (auto &row : errors_) row.assign(static_cast<size_t>(row_width) + 2, 0);
}

template <class Lookup>
inline uint8_t TFloydSteinbergDitherer::Step(Lookup &lookup, uint8_t red, uint8_t green, uint8_t blue,
                                             uint8_t &out_red, uint8_t &out_green, uint8_t &out_blue) {
  // Column c reads entry c on left-to-right rows and c + 1 on right-to-left rows: the previous
  // row, walked the other way, left its sums one entry over.
  auto p = static_cast<size_t>(position_);
  int32_t *er = errors_[0].data(), *eg = errors_[1].data(), *eb = errors_[2].data();
  uint8_t ar = Clamp(red + (er[p] + carry_[0] + 8) / 16);
  uint8_t ag = Clamp(green + (eg[p] + carry_[1] + 8) / 16);
  uint8_t ab = Clamp(blue + (eb[p] + carry_[2] + 8) / 16);
  uint8_t index = lookup.MapColor(ar, ag, ab, out_red, out_green, out_blue);
  AdvanceColumn();
  int32_t e[3] = {ar - out_red, ag - out_green, ab - out_blue};
  int32_t *rows[3] = {er, eg, eb};
  for (int ch = 0; ch < 3; ++ch) {
    // The entry just read now completes the next row's column behind this pixel.
    rows[ch][p] = pending_behind_[ch] + 3 * e[ch];
    pending_behind_[ch] = pending_below_[ch] + 5 * e[ch];
    pending_below_[ch] = e[ch];
    carry_[ch] = 7 * e[ch];
  }
  position_ += StepDirection;
  return index;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                                             uint8_t &out_green, uint8_t &out_blue) {
  return Step(ColorMap, red, green, blue, out_red, out_green, out_blue);
}

template <class Lookup>
void TFloydSteinbergDitherer::Walk(Lookup &lookup, const uint8_t *bgr, uint8_t *indices) {
  uint8_t r = 0, g = 0, b = 0;
  for (int32_t c = CurrentColumn; c >= 0 && c < RowWidth; c = CurrentColumn)
    indices[c] = Step(lookup, bgr[3 * c + 2], bgr[3 * c + 1], bgr[3 * c], r, g, b);
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t *bgr, uint8_t *indices) {
  // The palette search is the usual partner: call it directly rather than through the table.
  if (auto *slow = dynamic_cast<TSlowColorLookup *>(&ColorMap))
    Walk(*slow, bgr, indices);
  else
    Walk(ColorMap, bgr, indices);
}

void TFloydSteinbergDitherer::NextRow() {
  for (int ch = 0; ch < 3; ++ch) {
    errors_[static_cast<size_t>(ch)][static_cast<size_t>(position_)] = pending_behind_[ch];
    carry_[ch] = pending_behind_[ch] = pending_below_[ch] = 0;
  }
  TDitherEngine::NextRow();
  position_ = StepDirection == 1 ? 0 : RowWidth;
}

std::unique_ptr<TDitherEngine> MakeDitherEngine(uint8_t kind, int32_t row_width, TColorLookup &lookup) {
  switch (kind) {
    case dkNearest: return std::make_unique<TDitherEngine>(row_width, lookup);
    case dkFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(row_width, lookup);
    case dkStucki: return std::make_unique<TStuckiDitherer>(row_width, lookup);
    case dkSierra: return std::make_unique<TSierraDitherer>(row_width, lookup);
    case dkJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(row_width, lookup);
    case dkStevensonArce: return std::make_unique<TSteveArcheDitherer>(row_width, lookup);
    case dkBurkes: return std::make_unique<TBurkesDitherer>(row_width, lookup);
    default: return nullptr;
  }
}

}  // namespace qv::color
