// The computed lookups answer by their formulas and agree index for index with their palettes;
// the fixed palettes hold the listed entries.
#include "color/lookup.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace qv::color {
namespace {

using platform::PaletteEntry;

// Keeps the index and the colour of one answer together, so that one comparison covers all four
// values.
struct Mapped {
  int index, r, g, b;
  bool operator==(const Mapped &) const = default;
};

Mapped Map(TColorLookup &lookup, int r, int g, int b) {
  // The outputs start at 1 so that a lookup which leaves one unwritten is caught wherever 0 is
  // expected.
  uint8_t o_r = 1, o_g = 1, o_b = 1;
  int index = lookup.MapColor(uint8_t(r), uint8_t(g), uint8_t(b), o_r, o_g, o_b);
  return {index, o_r, o_g, o_b};
}

TEST(ComputedLookups, FollowTheirFormulas) {
  TNetscapeColorLookup cube(nullptr);
  TGrayScaleLookup grey(nullptr);
  TMonochromeLookup mono(nullptr);
  EXPECT_EQ(cube.ColorCount, 216);
  EXPECT_EQ(grey.ColorCount, 256);
  EXPECT_EQ(mono.ColorCount, 2);
  // The index is 36 times the red level plus 6 times green plus blue: levels 0, 1 and 5 give 11.
  // Levels are not rounded to the nearest: 47 lies closer to 51 yet stays at 0, and 48 is the
  // first value to reach 51. In the same way 200 gives 153, not 204.
  EXPECT_EQ(Map(cube, 47, 48, 255), (Mapped{11, 0, 51, 255}));
  EXPECT_EQ(Map(cube, 255, 255, 255), (Mapped{215, 255, 255, 255}));
  EXPECT_EQ(Map(cube, 98, 99, 200), (Mapped{36 * 1 + 6 * 2 + 3, 51, 102, 153}));
  // The weights are 77, 150 and 29 out of 256, truncated: 77 * 255 = 19635, shifted right by 8, is
  // 76. They add up to 256, so white still reaches 255 although the three single results add up to
  // 253.
  EXPECT_EQ(Map(grey, 255, 0, 0).index, 76);
  EXPECT_EQ(Map(grey, 0, 255, 0).index, 149);
  EXPECT_EQ(Map(grey, 0, 0, 255).index, 28);
  EXPECT_EQ(Map(grey, 255, 255, 255), (Mapped{255, 255, 255, 255}));
  EXPECT_EQ(Map(mono, 127, 127, 127), (Mapped{0, 0, 0, 0}));
  EXPECT_EQ(Map(mono, 128, 128, 128), (Mapped{1, 255, 255, 255}));
  EXPECT_EQ(Map(mono, 0, 255, 0).index, 1);
  EXPECT_EQ(Map(mono, 255, 0, 0).index, 0);
}

TEST(ComputedLookups, AgreeWithTheirPalettes) {
  // Every colour's out value is the palette entry at the returned index.
  struct Pair {
    std::unique_ptr<TColorLookup> lookup;
    platform::PaletteRef palette;
  };
  Pair pairs[3] = {{std::make_unique<TNetscapeColorLookup>(nullptr), MakeCubePalette()},
                   {std::make_unique<TGrayScaleLookup>(nullptr), MakeGray256Palette()},
                   {std::make_unique<TMonochromeLookup>(nullptr), MakeBlackWhitePalette()}};
  for (auto &p : pairs) {
    // The counts must agree first, since the loop below indexes the palette with the lookup's
    // answer.
    ASSERT_EQ(p.lookup->ColorCount, p.palette->Count());
    for (int r = 0; r < 256; r += 5)
      for (int g = 0; g < 256; g += 7)
        for (int b = 0; b < 256; b += 3) {
          Mapped m = Map(*p.lookup, r, g, b);
          const PaletteEntry &e = (*p.palette)[m.index];
          // The index is copied from the answer itself, so this compares only the colours.
          ASSERT_EQ((Mapped{m.index, e.red, e.green, e.blue}), m);
        }
  }
}

TEST(FixedPalettes, HoldTheListedEntries) {
  auto cube = MakeCubePalette();
  ASSERT_EQ(cube->Count(), 216);
  EXPECT_EQ((*cube)[0], (PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ((*cube)[5], (PaletteEntry{0, 0, 255, 0}));
  // Blue varies fastest and red slowest, so entry 5 is full blue and entry 36 the first step of
  // red.
  EXPECT_EQ((*cube)[36], (PaletteEntry{51, 0, 0, 0}));
  EXPECT_EQ((*cube)[215], (PaletteEntry{255, 255, 255, 0}));
  auto grey = MakeGray256Palette();
  ASSERT_EQ(grey->Count(), 256);
  // The comparison includes the flags: the grey and black-and-white entries checked here carry 4,
  // the cube entries 0.
  EXPECT_EQ((*grey)[77], (PaletteEntry{77, 77, 77, 4}));
  auto bw = MakeBlackWhitePalette();
  ASSERT_EQ(bw->Count(), 2);
  EXPECT_EQ((*bw)[1], (PaletteEntry{255, 255, 255, 4}));
  auto gray4 = MakeSystemGray4Palette();
  ASSERT_EQ(gray4->Count(), 4);
  EXPECT_EQ((*gray4)[1], (PaletteEntry{128, 128, 128, 4}));
  EXPECT_EQ((*gray4)[2], (PaletteEntry{192, 192, 192, 4}));
}

TEST(FixedPalettes, HalftoneAndSystemPalettes) {
  auto halftone = MakeScreenHalftonePalette();
  ASSERT_EQ(halftone->Count(), 256);
  const auto &sys = *platform::DefaultSystemPalette();
  ASSERT_EQ(sys.Count(), 20);
  EXPECT_EQ(sys[8], (PaletteEntry{192, 220, 192, 0}));
  EXPECT_EQ(sys[10], (PaletteEntry{255, 251, 240, 0}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ((*halftone)[i], sys[i]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((*halftone)[246 + i], sys[10 + i]);
  // The layout is ten system colours, the 216 cube entries from 10, twenty greys from 226 and the
  // other ten system colours from 246. This entry is number 61.
  EXPECT_EQ((*halftone)[10 + 36 * 1 + 6 * 2 + 3], (PaletteEntry{51, 102, 153, 0}));
  EXPECT_EQ((*halftone)[226], (PaletteEntry{12, 12, 12, 0}));  // (255 + 10) / 21
  EXPECT_EQ((*halftone)[245], (PaletteEntry{243, 243, 243, 0}));
}

TEST(TSlowColorLookup, ReturnsTheEntryItChose) {
  auto palette = platform::CreatePalette({{0, 0, 0, 0}, {200, 10, 10, 0}, {10, 200, 10, 0}, {200, 10, 10, 0}});
  TSlowColorLookup lookup(palette);
  EXPECT_EQ(lookup.ColorCount, 4);
  EXPECT_EQ(Map(lookup, 200, 10, 10), (Mapped{1, 200, 10, 10}));  // exact: error 0; first copy wins
  // The squared distances are 23400 to black, 48600 to the red entries and 3000 to entry 2.
  EXPECT_EQ(Map(lookup, 30, 150, 0), (Mapped{2, 10, 200, 10}));
  TSlowColorLookup none(nullptr);
  EXPECT_EQ(none.ColorCount, 0);
}

TEST(RequireGdiHandle, PassesHandlesAndExplainsFailures) {
  EXPECT_EQ(RequireGdiHandle(5), 5u);
  // A value left in errno by an earlier call would select the system's text, so it is cleared to
  // get the general message.
  errno = 0;
  try {
    RequireGdiHandle(0);
    // Reached only if the zero handle was accepted without an exception.
    FAIL();
  } catch (const EOutOfResources &e) {
    EXPECT_EQ(e.Message(), "Out of system resources");
  }
  errno = ENOMEM;
  try {
    RequireGdiHandle(0);
    FAIL();
  } catch (const EOutOfResources &e) {
    EXPECT_EQ(e.Message(), platform::SystemErrorText(ENOMEM));
  }
}

}  // namespace
}  // namespace qv::color
