// The dither engines against a plain whole-image error diffusion written from the kernel
// tables: serpentine rows, kernels mirrored on right-to-left rows, shares outside the image
// dropped, one rounded division per pixel.
#include "color/dither.h"

#include <gtest/gtest.h>

#include "color/color.h"
#include "reference.h"
#include "test_images.h"

namespace qv::color {
namespace {

using testing::Noise;
using testing::kKernels;
using testing::Kernel;
using testing::Reference;
using testing::Rgb;

// Runs an engine the way the driver does, by rows or pixel by pixel.
std::vector<uint8_t> Engine(uint8_t kind, int w, int h, const std::vector<Rgb> &pixels, TColorLookup &lookup,
                            bool by_pixel) {
  // One engine serves the whole image, because the error owed to later rows lives in it between
  // calls.
  auto engine = MakeDitherEngine(kind, w, lookup);
  std::vector<uint8_t> out(static_cast<size_t>(w * h));
  // Holds one row of three bytes per pixel, blue first, and is refilled for each row.
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb &p = pixels[static_cast<size_t>(y * w + x)];
      bgr[3 * x] = p.b, bgr[3 * x + 1] = p.g, bgr[3 * x + 2] = p.r;
    }
    uint8_t *row = out.data() + y * w;
    // Even rows start at the left edge and odd rows at the right, so with a width of 5 the start
    // alternates between 0 and 4. This holds for both ways of running the engine, since NextRow
    // sets up the next start.
    EXPECT_EQ(engine->CurrentColumn, y % 2 == 0 ? 0 : w - 1);
    if (by_pixel) {
      uint8_t r, g, b;
      // DitherPixel moves CurrentColumn itself, so c must be taken before the call and read again
      // after it. The loop ends when the column leaves the row on either side, which covers both
      // directions.
      for (int c = engine->CurrentColumn; c >= 0 && c < w; c = engine->CurrentColumn)
        row[c] = engine->DitherPixel(bgr[3 * c + 2], bgr[3 * c + 1], bgr[3 * c], r, g, b);
    } else {
      engine->DitherRow(bgr.data(), row);
    }
    engine->NextRow();
  }
  return out;
}

TEST(DitherEngines, MatchWholeImageDiffusion) {
  std::mt19937 rng(5);
  struct Size {
    // The narrow widths matter most: with one or two columns many of a kernel's shares fall
    // outside the row and must be dropped.
    int w, h;
  } sizes[] = {{1, 9}, {2, 5}, {3, 3}, {17, 11}, {64, 9}};
  for (const Kernel &k : kKernels) {
    for (const Size &s : sizes) {
      auto pixels = Noise(static_cast<size_t>(s.w * s.h), static_cast<uint32_t>(s.w * 31 + s.h + k.kind));
      // Gives 1 to 40 entries; a palette may not be empty here, as each pixel needs an index.
      std::vector<platform::PaletteEntry> entries(1 + rng() % 40);
      for (auto &e : entries) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
      std::vector<std::unique_ptr<TColorLookup>> lookups;
      lookups.push_back(std::make_unique<TSlowColorLookup>(platform::CreatePalette(entries)));
      lookups.push_back(std::make_unique<TMonochromeLookup>(nullptr));
      lookups.push_back(std::make_unique<TNetscapeColorLookup>(nullptr));
      lookups.push_back(std::make_unique<TGrayScaleLookup>(nullptr));
      // The reference and the engine share one lookup, so a mismatch points to the diffusion and
      // not to the colour match.
      for (auto &lookup : lookups) {
        auto expected = Reference(k, s.w, s.h, pixels, *lookup);
        EXPECT_EQ(Engine(k.kind, s.w, s.h, pixels, *lookup, false), expected) << int(k.kind) << " " << s.w << "x" << s.h;
        EXPECT_EQ(Engine(k.kind, s.w, s.h, pixels, *lookup, true), expected) << int(k.kind) << " " << s.w << "x" << s.h;
      }
    }
  }
}

TEST(DitherEngines, FloydSteinbergCarriesSevenSixteenths) {
  // Black with error 100, then 100 + (700 + 8) / 16 = 144 becomes white.
  TMonochromeLookup mono(nullptr);
  // Alone, the second pixel would be black like the first, so index 1 can only come from the
  // carried error.
  EXPECT_EQ(Engine(dkFloydSteinberg, 2, 1, {{100, 100, 100}, {100, 100, 100}}, mono, false),
            (std::vector<uint8_t>{0, 1}));
}

TEST(DitherEngines, ColoursInThePaletteDiffuseNothing) {
  auto pixels = Noise(20 * 7, 9, 6);  // levels 0, 51, ... 255: all in the cube
  TNetscapeColorLookup cube(nullptr);
  // With each colour in the cube the error stays zero, so plain nearest matching is the right
  // answer for all the kernels.
  auto nearest = Engine(dkNearest, 20, 7, pixels, cube, false);
  for (const Kernel &k : kKernels) EXPECT_EQ(Engine(k.kind, 20, 7, pixels, cube, false), nearest) << int(k.kind);
}

// An unknown kind is answered with a null pointer and not an exception, so a caller must test the
// result before using it.
TEST(DitherEngines, UnknownKindHasNoEngine) {
  TGrayScaleLookup grey(nullptr);
  EXPECT_EQ(MakeDitherEngine(7, 4, grey), nullptr);
  EXPECT_EQ(MakeDitherEngine(255, 4, grey), nullptr);
}

}  // namespace
}  // namespace qv::color
