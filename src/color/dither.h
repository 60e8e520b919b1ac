// Dither engines: map the pixels of one image, in serpentine order (row 0 left to right, then
// alternating), to palette indices through a lookup, spreading each pixel's quantisation error
// over neighbours not yet mapped. TDitherEngine itself maps to the nearest colour.
//
// An engine borrows its lookup, serves one image and is used by one caller at a time.
// Calling order: for each row, DitherPixel from CurrentColumn following StepDirection until the
// column leaves 0 to RowWidth - 1 (or DitherRow, which does exactly that), then NextRow.
#ifndef QV_COLOR_DITHER_H
#define QV_COLOR_DITHER_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "color/lookup.h"

namespace qv::color {

class TDitherEngine {
 public:
  TDitherEngine(int32_t row_width, TColorLookup &lookup) : ColorMap(lookup), RowWidth(row_width) {}
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine &) = delete;
  TDitherEngine &operator=(const TDitherEngine &) = delete;

  // The palette index for the next pixel, whose colour is (red, green, blue); the chosen
  // entry's colour goes to the out values. Advances CurrentColumn by StepDirection.
  virtual uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red,
                              uint8_t &out_green, uint8_t &out_blue);
  // Ends the row; the next one runs the other way.
  virtual void NextRow();
  // Maps one whole row: bgr holds RowWidth blue-green-red triples, indices receives RowWidth
  // bytes. The same as calling DitherPixel for each column in walking order.
  virtual void DitherRow(const uint8_t *bgr, uint8_t *indices);

  void AdvanceColumn() { CurrentColumn += StepDirection; }

  int32_t StepDirection = 1;
  int32_t CurrentColumn = 0;
  TColorLookup &ColorMap;  // borrowed
  const int32_t RowWidth;
};

// Floyd-Steinberg: 7 ahead, then 3, 5, 1 below, in sixteenths, with one error row per channel
// shared by the row being mapped and the next.
class TFloydSteinbergDitherer final : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int32_t row_width, TColorLookup &lookup);
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                      uint8_t &out_blue) override;
  void NextRow() override;
  void DitherRow(const uint8_t *bgr, uint8_t *indices) override;

 private:
  template <class Lookup>
  void Walk(Lookup &lookup, const uint8_t *bgr, uint8_t *indices, bool one_pixel);

  // The error row: RowWidth + 2 entries of (red, green, blue) sums, the channels side by side.
  std::vector<int32_t> errors_;
  int32_t position_ = 0;  // entry of the current column
  // Per channel: the share for the next pixel of this row, and the partial sums for the next
  // row's columns behind and under the current pixel.
  std::array<int32_t, 3> carry_{}, pending_behind_{}, pending_below_{};
};

// The kernels that keep one error buffer per row they reach: the current row and the rows
// below, rotated at each NextRow. Column c lives at entry c + Pad in every buffer.
class TRowKernelDitherer : public TDitherEngine {
 public:
  TRowKernelDitherer(int32_t row_width, TColorLookup &lookup, int rows, int pad, int32_t divisor);
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t &out_red, uint8_t &out_green,
                      uint8_t &out_blue) override;
  void NextRow() override;

 protected:
  // Adds the kernel's shares of error to the rows (rows[k] points at the current column's
  // entry of row k; step is StepDirection).
  virtual void SpreadError(int32_t *const *rows, int32_t step, int32_t error) = 0;

  int32_t WeightTotal;

 private:
  int rows_, pad_;
  std::vector<int32_t> storage_;                 // 3 channels x rows buffers
  std::array<std::vector<int32_t *>, 3> order_;  // per channel: buffers, current row first
  int32_t position_;
};

// The 5 x 3 kernels: three rows, two entries of padding each side.
class T5by3Ditherer : public TRowKernelDitherer {
 public:
  T5by3Ditherer(int32_t row_width, TColorLookup &lookup, int32_t weight_total)
      : TRowKernelDitherer(row_width, lookup, 3, 2, weight_total) {}
};

class TStuckiDitherer final : public T5by3Ditherer {
 public:
  TStuckiDitherer(int32_t row_width, TColorLookup &lookup) : T5by3Ditherer(row_width, lookup, 42) {}

 protected:
  void SpreadError(int32_t *const *rows, int32_t step, int32_t error) override;
};

class TSierraDitherer final : public T5by3Ditherer {
 public:
  TSierraDitherer(int32_t row_width, TColorLookup &lookup) : T5by3Ditherer(row_width, lookup, 32) {}

 protected:
  void SpreadError(int32_t *const *rows, int32_t step, int32_t error) override;
};

class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(int32_t row_width, TColorLookup &lookup) : T5by3Ditherer(row_width, lookup, 48) {}

 protected:
  void SpreadError(int32_t *const *rows, int32_t step, int32_t error) override;
};

// Stevenson-Arce: four rows, three entries of padding, in two-hundredths.
class TSteveArcheDitherer final : public TRowKernelDitherer {
 public:
  TSteveArcheDitherer(int32_t row_width, TColorLookup &lookup)
      : TRowKernelDitherer(row_width, lookup, 4, 3, 200) {}

 protected:
  void SpreadError(int32_t *const *rows, int32_t step, int32_t error) override;
};

// Burkes: two rows, in thirty-seconds.
class TBurkesDitherer final : public TRowKernelDitherer {
 public:
  TBurkesDitherer(int32_t row_width, TColorLookup &lookup) : TRowKernelDitherer(row_width, lookup, 2, 2, 32) {}

 protected:
  void SpreadError(int32_t *const *rows, int32_t step, int32_t error) override;
};

// The engine for a dither kind (0 to 6), or null for any other value.
std::unique_ptr<TDitherEngine> MakeDitherEngine(uint8_t kind, int32_t row_width, TColorLookup &lookup);

}  // namespace qv::color

#endif  // QV_COLOR_DITHER_H
