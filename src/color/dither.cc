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
    : TDitherEngine(row_width, lookup), errors_(3 * (static_cast<size_t>(row_width) + 2), 0) {}

// Maps pixels from CurrentColumn in the walking direction until the row ends (or after one
// pixel when one_pixel is set; bgr and indices then point at that pixel). The running sums
// live in locals for the length of the walk.
template <class Lookup>
inline void TFloydSteinbergDitherer::Walk(Lookup &lookup, const uint8_t *bgr, uint8_t *indices,
                                          bool one_pixel) {
  const int32_t step = StepDirection, width = RowWidth;
  int32_t c = CurrentColumn;
  int32_t *entry = errors_.data() + 3 * static_cast<ptrdiff_t>(position_);
  int32_t carry_r = carry_[0], carry_g = carry_[1], carry_b = carry_[2];
  int32_t behind_r = pending_behind_[0], behind_g = pending_behind_[1], behind_b = pending_behind_[2];
  int32_t below_r = pending_below_[0], below_g = pending_below_[1], below_b = pending_below_[2];
  while (c >= 0 && c < width) {
    const uint8_t *px = one_pixel ? bgr : bgr + 3 * static_cast<ptrdiff_t>(c);
    // Column c reads entry c on left-to-right rows and c + 1 on right-to-left rows: the
    // previous row, walked the other way, left its sums one entry over.
    uint8_t ar = Clamp(px[2] + (entry[0] + carry_r + 8) / 16);
    uint8_t ag = Clamp(px[1] + (entry[1] + carry_g + 8) / 16);
    uint8_t ab = Clamp(px[0] + (entry[2] + carry_b + 8) / 16);
    uint8_t out_r = 0, out_g = 0, out_b = 0;
    uint8_t index = lookup.MapColor(ar, ag, ab, out_r, out_g, out_b);
    (one_pixel ? indices[0] : indices[c]) = index;
    int32_t er = ar - out_r, eg = ag - out_g, eb = ab - out_b;
    // The entry just read now completes the next row's column behind this pixel.
    entry[0] = behind_r + 3 * er;
    entry[1] = behind_g + 3 * eg;
    entry[2] = behind_b + 3 * eb;
    behind_r = below_r + 5 * er;
    behind_g = below_g + 5 * eg;
    behind_b = below_b + 5 * eb;
    below_r = er, below_g = eg, below_b = eb;
    carry_r = 7 * er, carry_g = 7 * eg, carry_b = 7 * eb;
    entry += 3 * step;
    c += step;
    if (one_pixel) break;
  }
  CurrentColumn = c;
  position_ = static_cast<int32_t>((entry - errors_.data()) / 3);
  carry_ = {carry_r, carry_g, carry_b};
  pending_behind_ = {behind_r, behind_g, behind_b};
  pending_below_ = {below_r, below_g, below_b};
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                                             uint8_t &out_green, uint8_t &out_blue) {
  // One step of the walk, with the colour given and the chosen colour handed back.
  struct Recording {
    TColorLookup &lookup;
    uint8_t &r, &g, &b;
    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t &o_r, uint8_t &o_g, uint8_t &o_b) {
      uint8_t index = lookup.MapColor(red, green, blue, o_r, o_g, o_b);
      r = o_r, g = o_g, b = o_b;
      return index;
    }
  } recording{ColorMap, out_red, out_green, out_blue};
  const uint8_t bgr[3] = {blue, green, red};
  uint8_t index = 0;
  Walk(recording, bgr, &index, true);
  return index;
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t *bgr, uint8_t *indices) {
  // Call the lookup directly rather than through its table where its class is known.
  if (auto *slow = dynamic_cast<TSlowColorLookup *>(&ColorMap))
    Walk(*slow, bgr, indices, false);
  else if (auto *cube = dynamic_cast<TNetscapeColorLookup *>(&ColorMap))
    Walk(*cube, bgr, indices, false);
  else if (auto *grey = dynamic_cast<TGrayScaleLookup *>(&ColorMap))
    Walk(*grey, bgr, indices, false);
  else if (auto *mono = dynamic_cast<TMonochromeLookup *>(&ColorMap))
    Walk(*mono, bgr, indices, false);
  else
    Walk(ColorMap, bgr, indices, false);
}

void TFloydSteinbergDitherer::NextRow() {
  for (size_t ch = 0; ch < 3; ++ch) {
    errors_[3 * static_cast<size_t>(position_) + ch] = pending_behind_[ch];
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
