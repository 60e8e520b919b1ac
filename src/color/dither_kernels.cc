// The engines with one error buffer per row they reach (Stucki, Sierra, Jarvis-Judice-Ninke,
// Stevenson-Arce, Burkes): the common frame and each kernel's shares.
#include <algorithm>

#include "color/dither.h"

namespace qv::color {
namespace {

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

TRowKernelDitherer::TRowKernelDitherer(int32_t row_width, TColorLookup &lookup, int rows, int pad,
                                       int32_t divisor)
    : TDitherEngine(row_width, lookup), WeightTotal(divisor), rows_(rows), pad_(pad), position_(pad) {
  // The pad columns at both ends catch shares thrown past an edge, where no pixel reads them. pad
  // must cover a kernel's sideways reach: 3 for TSteveArcheDitherer, 2 for the others.
  size_t entries = static_cast<size_t>(row_width) + 2 * static_cast<size_t>(pad);
  storage_.assign(entries * 3 * static_cast<size_t>(rows), 0);
  // Rows are grouped by channel: with width 10, pad 2 and 3 rows, green's row 2 starts at (1 * 3 +
  // 2) * 14 = 70. These pointers hold only while storage_ is not reallocated.
  for (size_t ch = 0; ch < 3; ++ch)
    for (int k = 0; k < rows; ++k)
      order_[ch].push_back(storage_.data() + (ch * static_cast<size_t>(rows) + static_cast<size_t>(k)) * entries);
}

uint8_t TRowKernelDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                                        uint8_t &out_green, uint8_t &out_blue) {
  auto p = static_cast<size_t>(position_);
  // Adding half makes the truncating division round positive sums to nearest, while negative ones
  // lean upward: with a total of 42, 63 gives 2 but -63 gives -1.
  int32_t half = WeightTotal / 2;
  uint8_t adjusted[3] = {Clamp(red + (order_[0][0][p] + half) / WeightTotal),
                         Clamp(green + (order_[1][0][p] + half) / WeightTotal),
                         Clamp(blue + (order_[2][0][p] + half) / WeightTotal)};
  uint8_t index = TDitherEngine::DitherPixel(adjusted[0], adjusted[1], adjusted[2], out_red, out_green, out_blue);
  // Measured from the clamped value, so what Clamp cut off is not passed on.
  int32_t error[3] = {adjusted[0] - out_red, adjusted[1] - out_green, adjusted[2] - out_blue};
  int32_t *rows[4];
  for (size_t ch = 0; ch < 3; ++ch) {
    if (error[ch] == 0) continue;
    // rows has four slots, so rows_ must not exceed 4. Pointing at the current column lets the
    // kernels use signed offsets.
    for (int k = 0; k < rows_; ++k) rows[k] = order_[ch][static_cast<size_t>(k)] + p;
    SpreadError(rows, StepDirection, error[ch]);
  }
  position_ += StepDirection;
  return index;
}

void TRowKernelDitherer::NextRow() {
  size_t entries = static_cast<size_t>(RowWidth) + 2 * static_cast<size_t>(pad_);
  for (auto &buffers : order_) {
    // Cleared with its padding, since the finished row is reused as the farthest one ahead.
    std::fill(buffers[0], buffers[0] + entries, 0);
    std::rotate(buffers.begin(), buffers.begin() + 1, buffers.end());  // zeroed row goes last
  }
  TDitherEngine::NextRow();
  // StepDirection is read after the base call, so the start fits the new row: with width 10 and
  // pad 2, column 2 going right, 11 going left.
  position_ = StepDirection == 1 ? pad_ : RowWidth - 1 + pad_;
}

// In each kernel, s is the walking direction: +s is ahead, -s behind.
void TStuckiDitherer::SpreadError(int32_t *const *r, int32_t s, int32_t e) {
  // The shares sum to 42, and the divisor must match for the whole error to be handed on. An error
  // of 21 puts 168 below, which alone reads back as (168 + 21) / 42 = 4.
  r[0][s] += 8 * e, r[0][2 * s] += 4 * e;
  r[1][-2 * s] += 2 * e, r[1][-s] += 4 * e, r[1][0] += 8 * e, r[1][s] += 4 * e, r[1][2 * s] += 2 * e;
  r[2][-2 * s] += e, r[2][-s] += 2 * e, r[2][0] += 4 * e, r[2][s] += 2 * e, r[2][2 * s] += e;
}

// The shares sum to 32 over three rows.
void TSierraDitherer::SpreadError(int32_t *const *r, int32_t s, int32_t e) {
  r[0][s] += 5 * e, r[0][2 * s] += 3 * e;
  r[1][-2 * s] += 2 * e, r[1][-s] += 4 * e, r[1][0] += 5 * e, r[1][s] += 4 * e, r[1][2 * s] += 2 * e;
  r[2][-s] += 2 * e, r[2][0] += 3 * e, r[2][s] += 2 * e;
}

// The shares sum to 48 over three rows.
void TJaJuNiDitherer::SpreadError(int32_t *const *r, int32_t s, int32_t e) {
  r[0][s] += 7 * e, r[0][2 * s] += 5 * e;
  r[1][-2 * s] += 3 * e, r[1][-s] += 5 * e, r[1][0] += 7 * e, r[1][s] += 5 * e, r[1][2 * s] += 3 * e;
  r[2][-2 * s] += e, r[2][-s] += 3 * e, r[2][0] += 5 * e, r[2][s] += 3 * e, r[2][2 * s] += e;
}

// The shares sum to 200 and need four rows.
void TSteveArcheDitherer::SpreadError(int32_t *const *r, int32_t s, int32_t e) {
  r[0][2 * s] += 32 * e;
  r[1][-3 * s] += 12 * e, r[1][-s] += 26 * e, r[1][s] += 30 * e, r[1][3 * s] += 16 * e;
  r[2][-2 * s] += 12 * e, r[2][0] += 26 * e, r[2][2 * s] += 12 * e;
  r[3][-3 * s] += 5 * e, r[3][-s] += 12 * e, r[3][s] += 12 * e, r[3][3 * s] += 5 * e;
}

// The shares sum to 32 over two rows.
void TBurkesDitherer::SpreadError(int32_t *const *r, int32_t s, int32_t e) {
  r[0][s] += 8 * e, r[0][2 * s] += 4 * e;
  r[1][-2 * s] += 2 * e, r[1][-s] += 4 * e, r[1][0] += 8 * e, r[1][s] += 4 * e, r[1][2 * s] += 2 * e;
}

}  // namespace qv::color
