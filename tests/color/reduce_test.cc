// The driver: quiet exits, raised errors, the result's layout, and the main road end to end
// against the plain quantizer, the plain diffusion and the full nearest-entry search.
#include "color/color.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "reference.h"
#include "test_images.h"

namespace qv::color {
namespace {

using platform::Bitmap;
using platform::PixelFormat;
using testing::MakeImage;
using testing::Noise;
using testing::Rgb;

// The full search, as the platform defines it, behind the lookup interface.
class FullSearchLookup : public TColorLookup {
 public:
  explicit FullSearchLookup(std::vector<platform::PaletteEntry> e) : entries_(std::move(e)) {
    // This must read entries_ and not the parameter, which has already been moved from and can no
    // longer be relied on for the size.
    ColorCount = static_cast<int32_t>(entries_.size());
  }
  uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, uint8_t &o_r, uint8_t &o_g, uint8_t &o_b) override {
    // Needs at least one entry. Black padding often repeats in these palettes, and the lowest
    // index among equals wins, which keeps the indices comparable with those of the driver.
    int i = platform::NearestPaletteIndex(entries_, r, g, b);
    o_r = entries_[static_cast<size_t>(i)].red, o_g = entries_[static_cast<size_t>(i)].green,
    o_b = entries_[static_cast<size_t>(i)].blue;
    return static_cast<uint8_t>(i);
  }

 private:
  std::vector<platform::PaletteEntry> entries_;
};

// Expects one byte per pixel and takes only Width() bytes of each row, so the padding at the row
// ends never enters a comparison.
std::vector<uint8_t> Indices(const Bitmap &b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + b.Width());
  return out;
}

TEST(ReduceBitmapColors, MainRoadIsExact) {
  struct Case {
    int w, h, levels;
    // The small images have fewer pixels than the 256 entries and keep their colours, while 40 by
    // 30 gives 1200 pixels of noise and forces merging.
    uint32_t seed;
  } cases[] = {{1, 1, 256, 1}, {7, 5, 256, 2}, {40, 30, 256, 3}, {64, 40, 16, 4}, {3, 50, 256, 5}};
  for (const Case &c : cases) {
    auto pixels = Noise(static_cast<size_t>(c.w * c.h), c.seed, c.levels);
    testing::ReferenceQuantizer quantizer(256, 8);
    for (const Rgb &p : pixels) quantizer.Add(p);
    std::vector<Rgb> colors = quantizer.Colors();
    // The table has 256 entries whatever the number of leaves, and the padding also takes part in
    // the nearest search, so the reference needs the same black entries.
    colors.resize(256, Rgb{0, 0, 0});
    std::vector<platform::PaletteEntry> entries;
    for (const Rgb &p : colors) entries.push_back({p.r, p.g, p.b, 0});
    FullSearchLookup full(entries);
    // The kernel table is indexed by the kind, so its order has to follow the values of the dk
    // constants.
    auto expected = testing::Reference(testing::kKernels[dkFloydSteinberg], c.w, c.h, pixels, full);

    auto source = MakeImage(c.w, c.h, pixels);
    auto result = ReduceBitmapColors(*source, rdOctree, dkFloydSteinberg, 8, nullptr);
    ASSERT_EQ(result->Format(), PixelFormat::k8Bit);
    ASSERT_EQ(result->ColorTable().size(), 256u);
    // Eight bits ask for 256 entries, and the important count reports that request even when the
    // image has a single pixel.
    EXPECT_EQ(result->ColorsImportant(), 256u);
    for (size_t i = 0; i < 256; ++i)
      EXPECT_EQ(result->ColorTable()[i], (platform::RgbQuad{colors[i].b, colors[i].g, colors[i].r, 0}));
    EXPECT_EQ(Indices(*result), expected) << c.w << "x" << c.h;
  }
}

TEST(ReduceBitmapColors, OnePixelGivesItsColourAndBlack) {
  auto source = MakeImage(1, 1, {{12, 34, 56}});
  auto result = ReduceBitmapColors(*source, rdOctree, dkFloydSteinberg, 8, nullptr);
  EXPECT_EQ(result->ColorTable()[0], (platform::RgbQuad{56, 34, 12, 0}));
  for (size_t i = 1; i < 256; ++i) EXPECT_EQ(result->ColorTable()[i], platform::RgbQuad{});
  // The pixel's own colour is entry 0, ahead of the black padding, so the match is exact and gives
  // index 0.
  EXPECT_EQ(result->Row(0)[0], 0);
}

TEST(ReduceBitmapColors, ZeroBitsGiveTheAverage) {
  auto source = MakeImage(2, 1, {{10, 20, 30}, {11, 21, 33}});
  // Zero bits mean 1 << 0 = 1 entry. The averages are truncated: blue 63 / 2 = 31, green 41 / 2 =
  // 20 and red 21 / 2 = 10, stored blue first.
  auto result = ReduceBitmapColors(*source, rdOctree, dkNearest, 0, nullptr);
  EXPECT_EQ(result->ColorsImportant(), 1u);
  EXPECT_EQ(result->ColorTable()[0], (platform::RgbQuad{31, 20, 10, 0}));
  EXPECT_EQ(Indices(*result), (std::vector<uint8_t>{0, 0}));
}

TEST(ReduceBitmapColors, FewColoursSurviveExactly) {
  auto pixels = Noise(30 * 20, 8, 3);  // at most 27 colours
  auto source = MakeImage(30, 20, pixels);
  // Five bits allow 32 entries, more than the 27 possible colours, so no leaves are merged and
  // each pixel must find its exact colour. The check goes through the table because the order of
  // the entries does not matter here.
  auto result = ReduceBitmapColors(*source, rdOctree, dkNearest, 5, nullptr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const auto &q = result->ColorTable()[result->Row(y)[x]];
      EXPECT_EQ((Rgb{q.red, q.green, q.blue}), pixels[static_cast<size_t>(y * 30 + x)]);
    }
}

// A palette sized by a count: the leaves are merged by the same rule until at most N remain
// (held against the plain quantizer with that limit), the table holds those leaves then black,
// and every pixel uses one of the N entries. A power of two gives what its bits give.
TEST(ReduceBitmapColors, ColourCountSizesTheOctreePalette) {
  const int w = 40, h = 30;
  auto pixels = Noise(static_cast<size_t>(w * h), 21);  // about 1200 distinct colours
  // Takes both ends of the range, and 17 and 255 as counts that no number of bits can express.
  for (int n : {1, 2, 3, 16, 17, 255, 256}) {
    testing::ReferenceQuantizer quantizer(n, 8);
    for (const Rgb &p : pixels) quantizer.Add(p);
    std::vector<Rgb> colors = quantizer.Colors();
    // Checked before the resize, which would otherwise cut off surplus leaves and hide that the
    // reference broke its limit.
    ASSERT_LE(colors.size(), static_cast<size_t>(n));
    colors.resize(256, Rgb{0, 0, 0});
    for (uint8_t kind : {dkNearest, dkFloydSteinberg}) {
      // A fresh source for each run, because the driver may convert the bitmap it is given.
      auto source = MakeImage(w, h, pixels);
      auto result = ReduceBitmapColorsTo(*source, rdOctree, kind, n, nullptr);
      ASSERT_EQ(result->Format(), PixelFormat::k8Bit);
      ASSERT_EQ(result->ColorTable().size(), 256u);
      EXPECT_EQ(result->ColorsImportant(), static_cast<uint32_t>(n));
      for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(result->ColorTable()[i], (platform::RgbQuad{colors[i].b, colors[i].g, colors[i].r, 0}))
            << "N " << n << ", entry " << i;
      // The table always has 256 entries, but the ones from n onwards are only filler. Even a
      // black pixel must take an index below n.
      for (uint8_t i : Indices(*result)) ASSERT_LT(i, n) << "N " << n;
    }
  }
  for (int bits = 0; bits <= 8; ++bits) {
    auto by_bits = MakeImage(w, h, pixels), by_count = MakeImage(w, h, pixels);
    auto a = ReduceBitmapColors(*by_bits, rdOctree, dkFloydSteinberg, bits, nullptr);
    // Bits 0 to 8 correspond to counts 1 to 256, so both calls must build the same tree, table and
    // indices.
    auto b = ReduceBitmapColorsTo(*by_count, rdOctree, dkFloydSteinberg, 1 << bits, nullptr);
    EXPECT_EQ(a->ColorTable(), b->ColorTable()) << bits;
    EXPECT_EQ(a->ColorsImportant(), b->ColorsImportant()) << bits;
    EXPECT_EQ(Indices(*a), Indices(*b)) << bits;
  }
  // Outside 1 to 256 is refused for the octree and ignored by the other methods, as bits are.
  auto source = MakeImage(1, 1, {{1, 1, 1}});
  for (int n : {0, -1, 257, 1 << 30}) {
    EXPECT_THROW(ReduceBitmapColorsTo(*source, rdOctree, dkNearest, n, nullptr), EImageError) << n;
    // The grey palette has a fixed size, so the same counts that the octree refuses have no effect
    // here.
    EXPECT_EQ(ReduceBitmapColorsTo(*source, rdGray256, dkNearest, n, nullptr)->Format(), PixelFormat::k8Bit);
  }
}

TEST(ReduceBitmapColors, ComputedPalettesGiveTheirIndices) {
  auto source = MakeImage(4, 1, {{0, 0, 0}, {255, 255, 255}, {77, 77, 77}, {102, 204, 51}});
  // The last colour has grey level 155, above the split at 128, so it turns white; 77 stays black.
  EXPECT_EQ(Indices(*ReduceBitmapColors(*source, rdBlackWhite, dkNearest, 8, nullptr)),
            (std::vector<uint8_t>{0, 1, 0, 1}));
  EXPECT_EQ(Indices(*ReduceBitmapColors(*source, rdGray256, dkNearest, 8, nullptr)),
            (std::vector<uint8_t>{0, 255, 77, (77 * 102 + 150 * 204 + 29 * 51) >> 8}));
  EXPECT_EQ(Indices(*ReduceBitmapColors(*source, rdCube216, dkNearest, 8, nullptr)),
            (std::vector<uint8_t>{0, 215, 36 * 1 + 6 * 1 + 1, 36 * 2 + 6 * 4 + 1}));
  auto gray4 = ReduceBitmapColors(*source, rdSystemGray4, dkNearest, 8, nullptr);
  EXPECT_EQ(gray4->ColorsImportant(), 4u);
  // This palette is searched by distance: 77 is 51 away from 128 but 77 away from 0, so it takes
  // entry 1. The last colour is also nearest to 128, with a squared distance of 12381 against
  // 28125 for 192.
  EXPECT_EQ(Indices(*gray4), (std::vector<uint8_t>{0, 3, 1, 1}));
}

TEST(ReduceBitmapColors, EveryMethodAndKindGivesIndicesBelowThePaletteSize) {
  auto pixels = Noise(23 * 13, 4);
  auto custom = platform::CreatePalette({{255, 0, 0, 0}, {0, 0, 255, 0}, {9, 9, 9, 0}});
  for (uint8_t method = rdSystem20; method <= rdCustomPalette; ++method)
    for (uint8_t kind = dkNearest; kind <= dkBurkes; ++kind) {
      auto source = MakeImage(23, 13, pixels);
      // The custom palette and the 4 bits are passed to all methods; those that do not use them
      // must still give a valid result.
      auto result = ReduceBitmapColors(*source, method, kind, 4, custom);
      ASSERT_EQ(result->Format(), PixelFormat::k8Bit);
      ASSERT_EQ(result->ColorTable().size(), 256u);
      uint32_t n = result->ColorsImportant();
      // Without this, an important count of zero would only show up as a failed index check
      // further on.
      EXPECT_GT(n, 0u);
      for (uint8_t i : Indices(*result)) ASSERT_LT(i, n) << int(method) << "/" << int(kind);
    }
}

TEST(ReduceBitmapColors, QuietExitsGiveAnEmptyBitmap) {
  struct Case {
    uint8_t method, kind;
    // The cases are two unknown methods, a custom method without a palette, and two unknown kinds.
    // None of them throws, so a caller has to look for an empty result.
    bool custom;
  } cases[] = {{10, dkNearest, false}, {255, dkFloydSteinberg, true}, {rdCustomPalette, dkNearest, false},
               {rdOctree, 7, false},   {rdGray256, 200, false}};
  for (const Case &c : cases) {
    Bitmap source;
    source.SetSize(3, 2, PixelFormat::k8Bit);
    auto result = ReduceBitmapColors(source, c.method, c.kind, 8,
                                     c.custom ? platform::CreatePalette({{1, 2, 3, 0}}) : nullptr);
    EXPECT_TRUE(result->Empty()) << int(c.method) << "/" << int(c.kind);
    EXPECT_EQ(source.Format(), PixelFormat::k24Bit);  // converted before the method was looked at
  }
}

TEST(ReduceBitmapColors, NoneCopiesAs24Bits) {
  Bitmap source;
  source.SetSize(2, 2, PixelFormat::k8Bit);
  source.SetColorTable({{1, 2, 3, 0}});
  // This method returns before kind and bits are looked at, so 99 is accepted for both. Unlike the
  // quiet exits, it leaves the source in its own format and converts only the copy.
  auto result = ReduceBitmapColors(source, rdNone, 99, 99, nullptr);
  EXPECT_EQ(source.Format(), PixelFormat::k8Bit);
  EXPECT_EQ(result->Format(), PixelFormat::k24Bit);
  EXPECT_EQ(result->Width(), 2);
  // Pixels that were never set have index 0, so the first byte is the blue of the single table
  // entry.
  EXPECT_EQ(result->Row(1)[0], 1);
}

TEST(ReduceBitmapColors, RaisesForEmptySourcesAndBadBits) {
  // A header may claim a huge width with no rows: that must be refused before anything is
  // reserved per column.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{1 << 30, 0},
                      std::pair{0, 1 << 30}}) {
    for (uint8_t method : {rdSystem20, rdOctree, rdOctreeSystem20, rdCustomPalette}) {
      Bitmap source;
      source.SetSize(w, h, PixelFormat::k24Bit);
      try {
        ReduceBitmapColors(source, method, dkFloydSteinberg, 8, platform::CreatePalette({{1, 2, 3, 0}}));
        // Records the failure without leaving the test, so the remaining sizes and methods still
        // run.
        ADD_FAILURE() << "no error for " << w << "x" << h;
      } catch (const EImageError &e) {
        EXPECT_EQ(e.Message(), "Invalid image dimensions");
      }
    }
  }
  auto source = MakeImage(1, 1, {{1, 1, 1}});
  // Valid bits for the octree are 0 to 8, so 9 and -1 test the first value outside at each end.
  EXPECT_THROW(ReduceBitmapColors(*source, rdOctree, dkNearest, 9, nullptr), EImageError);
  EXPECT_THROW(ReduceBitmapColors(*source, rdOctree, dkNearest, -1, nullptr), EImageError);
}

TEST(ReduceBitmapColors, LargeImagesGiveTheSameResult) {
  // Above 500000 pixels the empty result is first made 1-bit; the image replaces that.
  auto pixels = Noise(1000 * 501, 12, 8);
  auto large = MakeImage(1000, 501, pixels);
  auto result = ReduceBitmapColors(*large, rdCube216, dkNearest, 8, nullptr);
  EXPECT_EQ(result->Format(), PixelFormat::k8Bit);
  EXPECT_EQ(result->Width(), 1000);
  // Without a palette the custom method ends quietly, so no image replaces the prepared bitmap.
  // That makes the 1-bit format visible, on a result that is still empty.
  auto quiet = ReduceBitmapColors(*large, rdCustomPalette, dkNearest, 8, nullptr);
  EXPECT_EQ(quiet->Format(), PixelFormat::k1Bit);
  EXPECT_TRUE(quiet->Empty());
}

}  // namespace
}  // namespace qv::color
