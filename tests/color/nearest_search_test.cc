// The cell search must give exactly what the full search gives: the smallest squared distance,
// the lowest index among equals. Random palettes, random colours, and palettes built to tie.
#include "color/nearest_search.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/palette.h"

namespace qv::color {
namespace {

using platform::PaletteEntry;

void ExpectSameAsFullSearch(const std::vector<PaletteEntry> &entries, std::mt19937 &rng, int queries) {
  NearestColorSearch search(entries);
  std::uniform_int_distribution<int> level(0, 255);
  for (int i = 0; i < queries; ++i) {
    auto r = static_cast<uint8_t>(level(rng)), g = static_cast<uint8_t>(level(rng)), b = static_cast<uint8_t>(level(rng));
    ASSERT_EQ(search.Find(r, g, b), platform::NearestPaletteIndex(entries, r, g, b))
        << "colour " << int(r) << "," << int(g) << "," << int(b) << " palette of " << entries.size();
  }
}

TEST(NearestColorSearch, MatchesFullSearchOnRandomPalettes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 255), size(1, 256);
  for (int round = 0; round < 60; ++round) {
    std::vector<PaletteEntry> entries(static_cast<size_t>(size(rng)));
    for (auto &e : entries) e = {uint8_t(level(rng)), uint8_t(level(rng)), uint8_t(level(rng)), 0};
    ExpectSameAsFullSearch(entries, rng, 20000);
  }
}

TEST(NearestColorSearch, MatchesFullSearchWithTiesAndRepeats) {
  // Coarse levels make equal distances common; repeated entries must never beat their first copy.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coarse(0, 5), size(2, 256);
  for (int round = 0; round < 60; ++round) {
    std::vector<PaletteEntry> entries(static_cast<size_t>(size(rng)));
    for (auto &e : entries) e = {uint8_t(coarse(rng) * 51), uint8_t(coarse(rng) * 51), uint8_t(coarse(rng) * 51), 0};
    ExpectSameAsFullSearch(entries, rng, 20000);
  }
  // Entries symmetric about grey 128: every grey query ties between pairs.
  std::vector<PaletteEntry> mirrored;
  for (int d = 1; d <= 100; d += 3) {
    mirrored.push_back({uint8_t(128 + d), 128, 128, 0});
    mirrored.push_back({uint8_t(128 - d), 128, 128, 0});
  }
  ExpectSameAsFullSearch(mirrored, rng, 20000);
  NearestColorSearch search(mirrored);
  EXPECT_EQ(search.Find(128, 128, 128), 0);  // 129 and 127 tie: the lower index wins
}

TEST(NearestColorSearch, MatchesFullSearchOnEveryColourOfACoarseGrid) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> level(0, 255);
  std::vector<PaletteEntry> entries(256);
  for (auto &e : entries) e = {uint8_t(level(rng)), uint8_t(level(rng)), uint8_t(level(rng)), 0};
  NearestColorSearch search(entries);
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(search.Find(uint8_t(r), uint8_t(g), uint8_t(b)),
                  platform::NearestPaletteIndex(entries, uint8_t(r), uint8_t(g), uint8_t(b)));
}

TEST(NearestColorSearch, MatchesFullSearchOnACoarseGridWithTies) {
  // Cells drop the candidates another one beats over the whole cell, ties going to the lower
  // index: palettes on a few levels, in both index orders, tie on whole planes through cells.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coarse(0, 4);
  std::vector<PaletteEntry> cube;
  for (int i = 0; i < 125; ++i) cube.push_back({uint8_t(i / 25 * 60), uint8_t(i / 5 % 5 * 60), uint8_t(i % 5 * 60), 0});
  std::vector<PaletteEntry> reversed(cube.rbegin(), cube.rend());
  std::vector<PaletteEntry> random(200);
  for (auto &e : random) e = {uint8_t(coarse(rng) * 60 + 8), uint8_t(coarse(rng) * 60 + 8), uint8_t(coarse(rng) * 60 + 8), 0};
  for (const auto *entries : {&cube, &reversed, &random}) {
    NearestColorSearch search(*entries);
    for (int r = 0; r < 256; r += 3)
      for (int g = 0; g < 256; g += 5)
        for (int b = 0; b < 256; ++b)
          ASSERT_EQ(search.Find(uint8_t(r), uint8_t(g), uint8_t(b)),
                    platform::NearestPaletteIndex(*entries, uint8_t(r), uint8_t(g), uint8_t(b)))
              << "colour " << r << "," << g << "," << b << " palette of " << entries->size();
  }
}

TEST(NearestColorSearch, OneEntryAnswersEverything) {
  std::vector<PaletteEntry> one = {{10, 20, 30, 0}};
  NearestColorSearch search(one);
  EXPECT_EQ(search.Find(0, 0, 0), 0);
  EXPECT_EQ(search.Find(255, 255, 255), 0);
}

}  // namespace
}  // namespace qv::color
