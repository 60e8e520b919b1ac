// The reader converts its bitmap in place; the writer builds a bottom-up BMP image whose colour
// table, counts and rows are exactly laid out, and hands it over only when released.
#include "color/dib.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "test_images.h"

namespace qv::color {
namespace {

using platform::Bitmap;
using platform::PaletteEntry;
using platform::PixelFormat;
using platform::RgbQuad;

// Each case rounds count times bits up to a multiple of the alignment, in bits, and then divides
// by 8. Five pixels of 24 bits are 120 bits, rounded to 128, so 16 bytes; 33 pixels of 1 bit pass
// one 32-bit word and take 8. A count of 0 gives 0, not one word.
TEST(AlignedRowBytes, RoundsToWholeWords) {
  struct Case {
    int32_t count, bits, alignment, bytes;
  } cases[] = {{1, 8, 32, 4}, {5, 24, 32, 16}, {4, 8, 32, 4}, {0, 24, 32, 0}, {3, 1, 32, 4},
               {33, 1, 32, 8}, {7, 4, 32, 4}, {9, 4, 32, 8}, {5, 24, 16, 16}, {1, 24, 8, 3}};
  for (const Case &c : cases)
    EXPECT_EQ(AlignedRowBytes(c.count, c.bits, c.alignment), c.bytes) << c.count << " x " << c.bits;
}

// The reader works on the caller's own bitmap, so the format of b itself changes. Index 1 picks
// the second table entry, and its bytes come out in the table's order, blue first: 60, 50, 40.
// Index 7 lies past the two entries and must become black rather than read beyond the table.
TEST(TDIBReader, ConvertsTheCallersBitmapTo24Bits) {
  Bitmap b;
  b.SetSize(2, 1, PixelFormat::k8Bit);
  b.SetColorTable({{30, 20, 10, 0}, {60, 50, 40, 0}});
  b.Row(0)[0] = 1;
  b.Row(0)[1] = 7;  // past the table: black
  TDIBReader reader(b, PixelFormat::k24Bit);
  EXPECT_EQ(b.Format(), PixelFormat::k24Bit);
  const uint8_t *row = reader.RowAddress(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{60, 50, 40, 0, 0, 0}));
}

TEST(TDIBWriter, BuildsTableCountsAndBottomUpRows) {
  Bitmap result;
  // Palette entries are red, green, blue and flags, while the table stores blue, green, red and a
  // zero. So {10, 20, 30, 4} has to arrive as {30, 20, 10, 0}.
  auto palette = platform::CreatePalette({{10, 20, 30, 4}, {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
  TDIBWriter writer(result, PixelFormat::k8Bit, 3, 2, palette);
  uint8_t *top = writer.RowAddress(0);
  uint8_t *bottom = writer.RowAddress(1);
  // Three 8-bit pixels are 24 bits, rounded up to 32, which gives the 4 bytes between the rows.
  EXPECT_EQ(bottom + 4, top);  // rows of 4 bytes; row 0 is the last stored row
  top[0] = 0, top[1] = 1, top[2] = 2;
  bottom[0] = 3, bottom[1] = 3, bottom[2] = 3;
  EXPECT_TRUE(result.Empty());  // nothing reaches the bitmap before the release
  writer.Release();

  ASSERT_EQ(result.Format(), PixelFormat::k8Bit);
  EXPECT_EQ(result.Width(), 3);
  EXPECT_EQ(result.Height(), 2);
  // The table keeps its full 256 entries, and the important count alone tells how many came from
  // the palette.
  EXPECT_EQ(result.ColorsUsed(), 256u);
  EXPECT_EQ(result.ColorsImportant(), 4u);
  ASSERT_EQ(result.ColorTable().size(), 256u);
  EXPECT_EQ(result.ColorTable()[0], (RgbQuad{30, 20, 10, 0}));  // flags dropped
  EXPECT_EQ(result.ColorTable()[3], (RgbQuad{9, 8, 7, 0}));
  for (size_t i = 4; i < 256; ++i) EXPECT_EQ(result.ColorTable()[i], RgbQuad{});
  EXPECT_EQ(result.Row(0)[2], 2);
  EXPECT_EQ(result.Row(1)[0], 3);
  EXPECT_EQ(result.Row(0)[3], 0);  // padding is zero
}

TEST(TDIBWriter, WithoutPaletteGivesAnAllZeroTable) {
  Bitmap result;
  TDIBWriter writer(result, PixelFormat::k8Bit, 1, 1, nullptr);
  writer.RowAddress(0)[0] = 0;
  writer.Release();
  EXPECT_EQ(result.ColorsImportant(), 0u);
  ASSERT_EQ(result.ColorTable().size(), 256u);
  for (const RgbQuad &q : result.ColorTable()) EXPECT_EQ(q, RgbQuad{});
}

TEST(TDIBWriter, Writes24BitRowsWithoutTable) {
  Bitmap result;
  TDIBWriter writer(result, PixelFormat::k24Bit, 5, 1, nullptr);
  uint8_t *row = writer.RowAddress(0);
  for (int i = 0; i < 15; ++i) row[i] = static_cast<uint8_t>(i);
  writer.Release();
  EXPECT_EQ(result.Format(), PixelFormat::k24Bit);
  // Five pixels fill 15 bytes and the stride rounds them to 16, so byte 14 checked below is the
  // last one holding pixel data.
  EXPECT_EQ(result.Stride(), 16u);
  EXPECT_TRUE(result.ColorTable().empty());
  EXPECT_EQ(result.Row(0)[14], 14);
}

TEST(TDIBWriter, RefusesBadArgumentsAndRows) {
  Bitmap result;
  // Folds class name and message into one string, so a single comparison checks both. A call that
  // throws nothing yields "no error", which matches no expected text and so fails the check.
  auto message = [](auto &&body) {
    try {
      body();
    } catch (const qv::Exception &e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { TDIBWriter(result, PixelFormat::k4Bit, 1, 1, nullptr); }),
            "EImageError: Unsupported PixelFormat");
  EXPECT_EQ(message([&] { TDIBWriter(result, PixelFormat::k8Bit, 0, 1, nullptr); }),
            "EImageError: Invalid image dimensions");
  EXPECT_EQ(message([&] { TDIBWriter(result, PixelFormat::k8Bit, 4, 0, nullptr); }),
            "EImageError: Invalid image dimensions");
  // Two rows make 0 and 1 the valid indices, so 2 and -1 are the nearest values outside on either
  // side.
  TDIBWriter writer(result, PixelFormat::k8Bit, 2, 2, nullptr);
  EXPECT_EQ(message([&] { writer.RowAddress(2); }), "EInvalidGraphicOperation: Scan line index out of range");
  EXPECT_EQ(message([&] { writer.RowAddress(-1); }), "EInvalidGraphicOperation: Scan line index out of range");
}

TEST(TDIBWriter, DestroyedWithoutReleaseLeavesTheBitmapAlone) {
  Bitmap result;
  result.SetSize(1, 1, PixelFormat::k24Bit);
  {
    // The inner block destroys the writer before the checks, so they see the bitmap after an image
    // was begun and dropped.
    TDIBWriter writer(result, PixelFormat::k8Bit, 4, 4, nullptr);
    writer.RowAddress(0);
  }
  EXPECT_EQ(result.Format(), PixelFormat::k24Bit);
  EXPECT_EQ(result.Width(), 1);
}

}  // namespace
}  // namespace qv::color
