// The octree palette: exact for images with few colours, averages truncated, merges the newest
// node of the deepest level first, and matches a plain pointer-based tree built from the same
// rules on random images.
#include "color/octree.h"

#include <gtest/gtest.h>

#include "reference.h"
#include "test_images.h"

namespace qv::color {
namespace {

using platform::PaletteEntry;
using testing::MakeImage;
using testing::Noise;
using testing::ReferenceQuantizer;
using testing::Rgb;

// Drops the flags, so the results compare directly with plain colours.
std::vector<Rgb> Entries(const platform::Palette &p) {
  std::vector<Rgb> out;
  for (const auto &e : p.Entries()) out.push_back({e.red, e.green, e.blue});
  return out;
}

// Runs without system colours, so the palette holds exactly count entries and the quantized ones
// start at index 0.
std::vector<Rgb> OctreeOf(int w, int h, const std::vector<Rgb> &pixels, int count, int depth = 8) {
  auto image = MakeImage(w, h, pixels);
  return Entries(*MakeBitmapOctreePalette(*image, count, depth, false));
}

TEST(Octree, KeepsFewColoursExactlyInTreeOrder) {
  std::vector<Rgb> pixels = {{255, 255, 255}, {0, 0, 0}, {200, 100, 50}, {0, 0, 0}, {10, 20, 30}, {255, 255, 255}};
  // The order follows the tree and not the first appearance: white is seen first but comes last.
  // Repeated colours give one entry, and black fills the places after the four leaves.
  std::vector<Rgb> expected = {{0, 0, 0}, {10, 20, 30}, {200, 100, 50}, {255, 255, 255}};
  expected.resize(16, Rgb{0, 0, 0});
  EXPECT_EQ(OctreeOf(3, 2, pixels, 16), expected);
}

TEST(Octree, SingleColourAndEmptyImages) {
  auto one = OctreeOf(2, 2, std::vector<Rgb>(4, Rgb{9, 8, 7}), 256);
  ASSERT_EQ(one.size(), 256u);
  EXPECT_EQ(one[0], (Rgb{9, 8, 7}));
  EXPECT_EQ(one[1], (Rgb{0, 0, 0}));
  EXPECT_EQ(one[255], (Rgb{0, 0, 0}));
  // An image without pixels is no error at this level and gives an all-black palette; it is the
  // driver that refuses such sources.
  EXPECT_EQ(OctreeOf(0, 3, {}, 4), std::vector<Rgb>(4, Rgb{0, 0, 0}));
}

TEST(Octree, OneEntryIsTheTruncatedAverage) {
  EXPECT_EQ(OctreeOf(2, 1, {{10, 20, 30}, {10, 20, 31}}, 1), (std::vector<Rgb>{{10, 20, 30}}));
  // Each channel is summed and divided without rounding: red is 510 / 3 = 170, while green 2 / 3
  // and blue 1 / 3 both fall to 0.
  EXPECT_EQ(OctreeOf(3, 1, {{0, 0, 0}, {255, 0, 1}, {255, 2, 0}}, 1), (std::vector<Rgb>{{170, 0, 0}}));
}

TEST(Octree, MergesTheNewestNodeOfTheDeepestLevel) {
  // Three colours, two leaves allowed: the level-7 node made last is merged. Feeding the pairs in
  // the other order merges the other pair.
  std::vector<Rgb> a = {{0, 0, 0}, {0, 0, 1}, {255, 255, 254}, {255, 255, 255}};
  std::vector<Rgb> b = {{255, 255, 254}, {255, 255, 255}, {0, 0, 0}, {0, 0, 1}};
  // The fourth colour exceeds the limit of 3, and the pair of near-whites, whose node was made
  // last, is merged. Its blue is (254 + 255) / 2, truncated to 254.
  EXPECT_EQ(OctreeOf(4, 1, a, 3), (std::vector<Rgb>{{0, 0, 0}, {0, 0, 1}, {255, 255, 254}}));
  // Here the dark pair comes last and is merged instead, with blue (0 + 1) / 2 = 0, while both
  // near-whites survive.
  EXPECT_EQ(OctreeOf(4, 1, b, 3), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 254}, {255, 255, 255}}));
}

TEST(Octree, SystemColoursFrameTheQuantizedOnes) {
  auto image = MakeImage(2, 1, {{1, 2, 3}, {4, 5, 6}});
  auto palette = MakeBitmapOctreePalette(*image, 16, 8, true);
  // The count asked for limits only the quantized colours; with system colours the palette has 256
  // entries whatever that count is. The quantized ones start at 10, and black fills the rest up to
  // 245.
  ASSERT_EQ(palette->Count(), 256);
  const auto &sys = *platform::DefaultSystemPalette();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ((*palette)[i], sys[i]);
    EXPECT_EQ((*palette)[246 + i], sys[10 + i]);
  }
  EXPECT_EQ((*palette)[10], (PaletteEntry{1, 2, 3, 0}));
  EXPECT_EQ((*palette)[11], (PaletteEntry{4, 5, 6, 0}));
  EXPECT_EQ((*palette)[12], (PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ((*palette)[245], (PaletteEntry{0, 0, 0, 0}));
}

TEST(Octree, MatchesThePlainTreeOnRandomImages) {
  // The levels set how many values a channel can take, so few levels give many repeated colours.
  // The cases vary size, limit and depth so that both light and heavy merging occur.
  struct Case {
    int w, h, levels, count, depth;
    uint32_t seed;
  } cases[] = {{64, 48, 256, 256, 8, 1}, {64, 48, 256, 16, 8, 2},  {50, 50, 8, 256, 8, 3},
               {33, 17, 256, 1, 8, 4},   {40, 40, 256, 2, 8, 5},   {64, 64, 32, 64, 8, 6},
               {30, 30, 256, 256, 3, 7}, {30, 30, 256, 8, 1, 8},   {100, 80, 64, 256, 8, 9},
               {30, 30, 256, 16, 2, 10}, {40, 30, 256, 64, 4, 11}};
  for (const Case &c : cases) {
    auto pixels = Noise(static_cast<size_t>(c.w * c.h), c.seed, c.levels);
    ReferenceQuantizer ref(c.count, c.depth);
    for (const Rgb &p : pixels) ref.Add(p);
    std::vector<Rgb> expected = ref.Colors();
    // The plain tree returns only its leaves, so black is added up to the count, as the real
    // palette does.
    expected.resize(static_cast<size_t>(c.count), Rgb{0, 0, 0});
    EXPECT_EQ(OctreeOf(c.w, c.h, pixels, c.count, c.depth), expected) << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace qv::color
