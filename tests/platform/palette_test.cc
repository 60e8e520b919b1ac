// Palettes: size limits, the copy, and the nearest-entry rule (smallest squared distance,
// lowest index among equals).
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/palette.h"

namespace qv::platform {
namespace {

TEST(Palette, HoldsOneTo256Entries) {
  EXPECT_THROW(Palette({}), EInvalidGraphicOperation);
  EXPECT_THROW(Palette(std::vector<PaletteEntry>(257)), EInvalidGraphicOperation);
  EXPECT_EQ(Palette(std::vector<PaletteEntry>(256)).Count(), 256);
  EXPECT_EQ(CopyPalette(nullptr), nullptr);
  auto p = CreatePalette({{1, 2, 3, 4}});
  auto copy = CopyPalette(p);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), p.get());
  EXPECT_EQ((*copy)[0], (PaletteEntry{1, 2, 3, 4}));
}

TEST(Palette, NearestEntryTakesTheLowestIndexAmongEquals) {
  std::vector<PaletteEntry> e = {{10, 0, 0, 0}, {0, 0, 0, 0}, {20, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_EQ(NearestPaletteIndex(e, 0, 0, 0), 1);
  EXPECT_EQ(NearestPaletteIndex(e, 5, 0, 0), 0);   // 10 and 0 tie at 25: index 0
  EXPECT_EQ(NearestPaletteIndex(e, 15, 0, 0), 0);  // 10 and 20 tie: index 0
  EXPECT_EQ(NearestPaletteIndex(e, 16, 0, 0), 2);
  EXPECT_EQ(NearestPaletteIndex(e, 0, 3, 4), 1);
}

}  // namespace
}  // namespace qv::platform
