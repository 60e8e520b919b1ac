// BMP reading: one fixture per variant the platform reads, with the pixels it must give at 24
// bits; then one good file with one field broken at a time, each with its exact error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "bmp_builder.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace qv::platform {
namespace {

using testing::BmpSpec;
using testing::BuildBmp;
using testing::Poke16;
using testing::Poke32;

// Loads bytes as a file does, through a temporary file (uncompressed rows are read straight
// into the bitmap there, so both roads are checked).
void LoadThroughFile(Bitmap &b, const std::vector<uint8_t> &bytes) {
  // mkstemp writes the chosen name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/qv-bmp-file-XXXXXX";
  int fd = mkstemp(name);
  // A failed ASSERT returns from this helper alone, which is why it returns void. The caller then
  // goes on with a bitmap that was not loaded.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  // The destructor also runs when LoadFromFile throws, which is the expected outcome for every
  // damaged file, so no temporary stays behind.
  struct Remove {
    const char *name;
    ~Remove() { unlink(name); }
  } remove{name};
  b.LoadFromFile(name);
}

// Converts the caller's bitmap in place, so its original format is lost afterwards. Check Format()
// before calling this, or load a second bitmap.
std::vector<uint32_t> Pixels24(Bitmap &b) {
  b.SetPixelFormat(PixelFormat::k24Bit);
  std::vector<uint32_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // A 24-bit row stores blue, green, red: pixel 1 starts at byte 3, and its red is byte 5.
      const uint8_t *p = b.Row(y) + 3 * x;
      out.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
    }
  return out;
}

// A file to build, the format it must load as, and its pixels once converted to 24 bits.
struct Fixture {
  const char *name;
  BmpSpec spec;
  PixelFormat format;
  std::vector<uint32_t> expected;  // 0xRRGGBB, top row first
  // Patches the finished bytes, for values BuildBmp does not write by itself. Null leaves the file
  // as built.
  std::function<void(std::vector<uint8_t> &)> edit = nullptr;
};

// Pixels are given as stored, bottom row first unless the height is negative, while the expected
// colours start at the top. In "core 1-bit" the first stored row 0x60 is 011 in bits, giving the
// lower row 0x102030, 0xA0B0C0, 0xA0B0C0; 0xA0 is 101 and gives the upper one. Each stored row
// fills a multiple of 4 bytes.
std::vector<Fixture> Fixtures() {
  // Ten-bit channels are scaled down to eight. The fixture's bytes FF 03 08 00 form 0x000803FF:
  // red is 1023 and becomes 255, green is 512 and becomes 512 * 255 / 1023, rounded to 128 (0x80),
  // and blue is 0, hence 0xFF8000.
  const uint32_t k10Red = 0x3FF, k10Green = 0xFFC00, k10Blue = 0x3FF00000;
  // An index past the table reads as black: 0x25 0x00 holds the 4-bit indices 2, 5, 0, and 5 has
  // no entry among three. In the RLE8 stream, the run 3,1 sets three pixels, and 3,2 has room for
  // just one in a row of 4. After the end of line, 0,2,2,0 skips two pixels, and the absolute run
  // of 2, 0, 1 (padded to an even length) is clipped to two. The last row gets 2,1 and then the
  // end marker, so its other pixels stay index 0.
  return {
      {"core 1-bit", {.header_size = 12, .width = 3, .height = 2, .bits = 1, .table = {0x102030, 0xA0B0C0},
                      .pixels = {0x60, 0, 0, 0, 0xA0, 0, 0, 0}},
       PixelFormat::k1Bit, {0xA0B0C0, 0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0, 0xA0B0C0}},
      {"core 24-bit", {.header_size = 12, .width = 2, .height = 1, .bits = 24, .pixels = {3, 2, 1, 0xC, 0xB, 0xA, 0, 0}},
       PixelFormat::k24Bit, {0x010203, 0x0A0B0C}},
      {"4-bit, three colours used, an index past them", {.width = 3, .height = 1, .bits = 4, .colors_used = 3,
        .table = {0x110000, 0x002200, 0x000033}, .pixels = {0x25, 0x00, 0, 0}},
       PixelFormat::k4Bit, {0x000033, 0x000000, 0x110000}},
      {"8-bit top-down", {.width = 2, .height = -2, .bits = 8, .colors_used = 3, .table = {0x000000, 0x808080, 0xFF0000},
                          .pixels = {2, 1, 0, 0, 0, 2, 0, 0}},
       PixelFormat::k8Bit, {0xFF0000, 0x808080, 0x000000, 0xFF0000}},
      {"16-bit 5-5-5", {.width = 3, .height = 1, .bits = 16, .pixels = {0xFF, 0x7F, 0x00, 0x7C, 0x01, 0x00, 0, 0}},
       PixelFormat::k16Bit, {0xFFFFFF, 0xFF0000, 0x000008}},
      {"16-bit 5-6-5 bit fields", {.width = 2, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                                   .pixels = {0x00, 0xF8, 0x20, 0x00}},
       PixelFormat::k16Bit, {0xFF0000, 0x000400}},
      {"32-bit, unused byte dropped", {.width = 2, .height = 1, .bits = 32, .pixels = {3, 2, 1, 0x99, 0xC, 0xB, 0xA, 0x77}},
       PixelFormat::k32Bit, {0x010203, 0x0A0B0C}},
      {"52-byte header, 10-bit fields", {.header_size = 52, .width = 1, .height = 1, .bits = 32, .compression = 3,
                                         .masks = {k10Red, k10Green, k10Blue}, .pixels = {0xFF, 0x03, 0x08, 0x00}},
       PixelFormat::k32Bit, {0xFF8000}},
      {"56-byte header, 24-bit", {.header_size = 56, .width = 1, .height = 1, .bits = 24, .pixels = {0x56, 0x34, 0x12, 0}},
       PixelFormat::k24Bit, {0x123456}},
      {"108-byte header, 8-bit", {.header_size = 108, .width = 1, .height = 1, .bits = 8, .colors_used = 1,
                                  .table = {0x445566}, .pixels = {0, 0, 0, 0}},
       PixelFormat::k8Bit, {0x445566}},
      {"124-byte header, 32-bit bit fields", {.header_size = 124, .width = 1, .height = 1, .bits = 32, .compression = 3,
                                              .masks = {0xFF0000, 0xFF00, 0xFF}, .pixels = {0x33, 0x22, 0x11, 0xFF}},
       PixelFormat::k32Bit, {0x112233}},
      {"RLE8: runs, clipping, delta, absolute run, early end",
       {.width = 4, .height = 3, .bits = 8, .compression = 1, .colors_used = 3, .table = {0x000000, 0x0000FF, 0x00FF00},
        .pixels = {3, 1, 3, 2, 0, 0, 0, 2, 2, 0, 0, 3, 2, 0, 1, 0, 0, 0, 2, 1, 0, 1}},
       PixelFormat::k8Bit,
       {0x0000FF, 0x0000FF, 0, 0, 0, 0, 0x00FF00, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x00FF00}},
      {"RLE4: nibble runs, clipping, absolute run",
       {.width = 3, .height = 2, .bits = 4, .compression = 2, .colors_used = 3, .table = {0x000000, 0x0000FF, 0x00FF00},
        .pixels = {5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1}},
       PixelFormat::k4Bit, {0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF}},
      {"table cut short by the pixel offset", {.width = 2, .height = 1, .bits = 8, .table = {0x111111, 0x222222},
                                               .pixels = {1, 5, 0, 0}},
       PixelFormat::k8Bit, {0x222222, 0x000000}},
      {"pixel offset 0: pixels follow the table", {.width = 2, .height = 1, .bits = 8, .colors_used = 2,
                                                   .table = {0x111111, 0x222222}, .pixels = {1, 0, 0, 0}},
       PixelFormat::k8Bit, {0x222222, 0x111111}, [](std::vector<uint8_t> &b) { Poke32(b, 10, 0); }},
      {"last row without its padding", {.width = 1, .height = 2, .bits = 24, .pixels = {1, 2, 3, 0, 4, 5, 6}},
       PixelFormat::k24Bit, {0x060504, 0x030201}},
      {"empty image", {.width = 0, .height = 0, .bits = 24}, PixelFormat::k24Bit, {}},
      {"top-down, width 0", {.width = 0, .height = -2, .bits = 24}, PixelFormat::k24Bit, {}},
  };
}

TEST(BmpReader, ReadsEveryVariant) {
  for (const Fixture &f : Fixtures()) {
    std::vector<uint8_t> bytes = BuildBmp(f.spec);
    // Must come before both loads, so that memory and file see the same patched bytes.
    if (f.edit) f.edit(bytes);
    Bitmap b;
    ASSERT_NO_THROW(b.LoadFromMemory(bytes)) << f.name;
    // The format has to be compared before Pixels24 below turns the bitmap into 24 bits.
    EXPECT_EQ(b.Format(), f.format) << f.name;
    EXPECT_EQ(b.Width(), f.spec.width) << f.name;
    // A negative height only sets the row order: -2 must load as 2 rows.
    EXPECT_EQ(b.Height(), f.spec.height < 0 ? -f.spec.height : f.spec.height) << f.name;
    EXPECT_EQ(Pixels24(b), f.expected) << f.name;
    Bitmap from_file;
    // A fresh bitmap, since the first one has already been converted.
    ASSERT_NO_THROW(LoadThroughFile(from_file, bytes)) << f.name;
    EXPECT_EQ(Pixels24(from_file), f.expected) << f.name << " (from a file)";
  }
}

// A good 8-bit file: 3 x 2, four colours, one field broken per case.
BmpSpec Good8Bit() {
  // Each row is three indices and one padding byte. The pixels start at 14 + 40 + 4 * 4 = 70 and
  // the file is 78 bytes long. Cutting 3 bytes therefore loses real pixels, not just the last
  // row's padding, which a reader may do without.
  return {.width = 3, .height = 2, .bits = 8, .colors_used = 4, .table = {0, 0xFF, 0xFF00, 0xFF0000},
          .pixels = {0, 1, 2, 0, 3, 2, 1, 0}};
}

// An RLE stream of `rows` end-of-line markers and the end-of-bitmap marker.
std::vector<uint8_t> EmptyRows(int rows) {
  // Two bytes a row and two for the end. EmptyRows(9999) is 20 000 bytes, and the row after the
  // last marker makes 10 000 rows. At width 1000 that claims 500 pixels per stream byte, and at
  // width 2000 it claims 1000, both past the bound of 128.
  std::vector<uint8_t> stream;
  for (int i = 0; i < rows; ++i) stream.insert(stream.end(), {0, 0});
  stream.insert(stream.end(), {0, 1});
  return stream;
}

BmpSpec GoodRle8() {
  // The bottom row is a run of two pixels of index 1, the top row a run of two of index 0. The end
  // marker follows the top row directly, with no end of line between them.
  return {.width = 2, .height = 2, .bits = 8, .compression = 1, .colors_used = 2, .table = {0, 0xFFFFFF},
          .pixels = {2, 1, 0, 0, 2, 0, 0, 1}};
}

struct Corruption {
  const char *name;
  // Builds the damaged file when called, so each case starts from its own copy of a good one.
  std::function<std::vector<uint8_t>()> bytes;
  const char *message;
};

// The offsets given to edit count from the start of the file: 10 is the pixel offset, 14 the
// header size, 18 the width, 22 the height, 28 the bit count and 30 the compression. The size
// fields and the data keep the values of the unbroken spec.
std::vector<uint8_t> Edited(BmpSpec spec, std::function<void(std::vector<uint8_t> &)> edit) {
  std::vector<uint8_t> b = BuildBmp(spec);
  edit(b);
  return b;
}

// The exact messages also fix which check speaks first. A JPEG or PNG inside with bit count 0 must
// be named as such, not refused for its bit count.
TEST(BmpReader, RefusesDamagedFilesWithClearErrors) {
  const Corruption cases[] = {
      {"ten bytes", [] { auto b = BuildBmp(Good8Bit()); b.resize(10); return b; }, "Bitmap is truncated: file header"},
      {"empty file", [] { return std::vector<uint8_t>(); }, "Bitmap is truncated: file header"},
      {"a PNG renamed", [] { return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}; },
       "Not a bitmap file (no \"BM\" signature)"},
      {"info header cut", [] { auto b = BuildBmp(Good8Bit()); b.resize(30); return b; }, "Bitmap is truncated: info header"},
      {"unknown header size", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 14, 64); }); },
       "Unsupported bitmap header size 64"},
      {"bit count 7", [] { return Edited(Good8Bit(), [](auto &b) { Poke16(b, 28, 7); }); }, "Unsupported bitmap bit count 7"},
      {"negative width", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 18, static_cast<uint32_t>(-3)); }); },
       "Invalid bitmap width -3"},
      {"JPEG inside", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 30, 4); }); },
       "JPEG-compressed bitmaps are not supported"},
      {"PNG inside", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 30, 5); }); },
       "PNG-compressed bitmaps are not supported"},
      {"real JPEG inside (bit count 0)", [] { return Edited(Good8Bit(), [](auto &b) { Poke16(b, 28, 0), Poke32(b, 30, 4); }); },
       "JPEG-compressed bitmaps are not supported"},
      {"real PNG inside (bit count 0)", [] { return Edited(Good8Bit(), [](auto &b) { Poke16(b, 28, 0), Poke32(b, 30, 5); }); },
       "PNG-compressed bitmaps are not supported"},
      {"unknown compression", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 30, 9); }); },
       "Unsupported bitmap compression 9"},
      {"100000 x 100000 in a small file",
       [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 18, 100000), Poke32(b, 22, 100000); }); },
       "Bitmap pixel data is truncated"},
      {"pixel offset past the end", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 10, 5000); }); },
       "The pixel data offset lies past the end of the bitmap file"},
      {"pixel offset inside the headers", [] { return Edited(Good8Bit(), [](auto &b) { Poke32(b, 10, 20); }); },
       "The pixel data offset lies inside the bitmap headers"},
      {"pixel rows cut", [] { auto b = BuildBmp(Good8Bit()); b.resize(b.size() - 3); return b; },
       "Bitmap pixel data is truncated"},
      {"RLE8 at 4 bits", [] { return Edited(GoodRle8(), [](auto &b) { Poke16(b, 28, 4); }); },
       "RLE8 compression needs 8 bits per pixel"},
      {"RLE4 at 8 bits", [] { return Edited(GoodRle8(), [](auto &b) { Poke32(b, 30, 2); }); },
       "RLE4 compression needs 4 bits per pixel"},
      {"top-down RLE", [] { return Edited(GoodRle8(), [](auto &b) { Poke32(b, 22, static_cast<uint32_t>(-2)); }); },
       "An RLE-compressed bitmap cannot be stored top-down"},
      {"RLE past the last row", [] { BmpSpec s = GoodRle8(); s.pixels = {2, 1, 0, 0, 2, 0, 0, 0, 1, 1, 0, 1}; return BuildBmp(s); },
       "RLE data runs past the last row"},
      {"RLE delta past the last row", [] { BmpSpec s = GoodRle8(); s.pixels = {0, 2, 0, 3, 0, 1}; return BuildBmp(s); },
       "RLE data runs past the last row"},
      {"RLE without its end marker", [] { BmpSpec s = GoodRle8(); s.pixels = {2, 1, 0, 0, 2, 0}; return BuildBmp(s); },
       "RLE data ends without its end marker"},
      {"RLE absolute run cut", [] { BmpSpec s = GoodRle8(); s.pixels = {0, 5, 1, 1}; return BuildBmp(s); },
       "RLE data ends without its end marker"},
      {"huge RLE image from a few bytes",
       [] { return Edited(GoodRle8(), [](auto &b) { Poke32(b, 18, 100000), Poke32(b, 22, 100000); }); },
       "The bitmap's dimensions are too large for its RLE data"},
      // Each holds more pixels than its runs could set (10 000 rows from end-of-line markers
      // alone): within 1024 stored bytes per stream byte, past 128 pixels per stream byte.
      {"RLE8 bomb of end-of-line markers",
       [] { return BuildBmp({.width = 1000, .height = 10000, .bits = 8, .compression = 1, .pixels = EmptyRows(9999)}); },
       "The bitmap's dimensions are too large for its RLE data"},
      {"RLE4 bomb of end-of-line markers",
       [] { return BuildBmp({.width = 2000, .height = 10000, .bits = 4, .compression = 2, .pixels = EmptyRows(9999)}); },
       "The bitmap's dimensions are too large for its RLE data"},
      {"RLE8 bomb of deltas",
       [] {
         // Each delta takes four bytes and moves 0 pixels right and 255 rows up. Sixty of them
         // cover 15 300 rows in 242 bytes with the end marker, so 16 * 15 300 = 244 800 pixels
         // come to about 1011 per stream byte.
         std::vector<uint8_t> stream;
         for (int i = 0; i < 60; ++i) stream.insert(stream.end(), {0, 2, 0, 255});  // 255 rows up
         stream.insert(stream.end(), {0, 1});
         return BuildBmp({.width = 16, .height = 15300, .bits = 8, .compression = 1, .pixels = stream});
       },
       "The bitmap's dimensions are too large for its RLE data"},
      {"bit fields at 24 bits", [] { return BuildBmp({.width = 1, .height = 1, .bits = 24, .compression = 3,
                                                      .masks = {0xFF0000, 0xFF00, 0xFF}, .pixels = {0, 0, 0, 0}}); },
       "Bit-field compression needs 16 or 32 bits per pixel"},
      {"scattered bit-field mask", [] { return BuildBmp({.width = 1, .height = 1, .bits = 16, .compression = 3,
                                                         .masks = {0xF00F, 0x00F0, 0x0F00}, .pixels = {0, 0, 0, 0}}); },
       "Invalid bit-field mask"},
      {"masks cut", [] { auto b = BuildBmp({.width = 1, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800}}); return b; },
       "Bitmap is truncated: bit-field masks"},
  };
  for (const Corruption &c : cases) {
    std::vector<uint8_t> bytes = c.bytes();
    Bitmap b;
    // A known 1 x 1 bitmap, so that a load which fails halfway shows: Good8Bit, for one, would
    // leave a width of 3.
    b.SetSize(1, 1, PixelFormat::k24Bit);
    // Only EInvalidGraphic is caught. Another exception type leaves the test body, fails the test
    // and skips the remaining cases.
    try {
      b.LoadFromMemory(bytes);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EInvalidGraphic &e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    EXPECT_EQ(b.Width(), 1) << c.name << ": a failed load changed the bitmap";
    try {
      // The same bitmap is used again without a reset, so the file load too must leave it as it
      // was.
      LoadThroughFile(b, bytes);
      ADD_FAILURE() << c.name << ": no error from a file";
    } catch (const EInvalidGraphic &e) {
      EXPECT_EQ(e.Message(), c.message) << c.name << " (from a file)";
    }
    EXPECT_EQ(b.Width(), 1) << c.name << ": a failed load changed the bitmap";
  }
}

// An encoder that writes every pixel as runs of 255 stays within the RLE bound, in both depths.
TEST(BmpReader, ReadsFullyRunEncodedRle) {
  for (uint32_t compression : {1u, 2u}) {
    // The width must stay a multiple of 255, as the runs below are counted by whole division. A
    // row is 10 runs and an end of line, 22 bytes for 2550 pixels or about 116 per byte, under the
    // bound of 128.
    const int width = 2550, height = 400;
    std::vector<uint8_t> stream;
    for (int y = 0; y < height; ++y) {
      // An RLE4 run alternates the two nibbles of its byte, so 0x11 is needed to give index 1
      // throughout. In RLE8 the byte is the index itself.
      for (int run = 0; run < width / 255; ++run) stream.insert(stream.end(), {255, static_cast<uint8_t>(y % 2 ? (compression == 1 ? 1 : 0x11) : 0)});
      // Written after the last row as well, so the position ends one row past the image. That is
      // accepted as long as no pixels follow there.
      stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    Bitmap b;
    b.LoadFromMemory(BuildBmp({.width = width, .height = height, .bits = static_cast<uint16_t>(compression == 1 ? 8 : 4),
                               .compression = compression, .colors_used = 2, .table = {0x000000, 0xFFFFFF},
                               .pixels = stream}));
    // Stops here on a wrong size, before Row() is read at positions that rely on it.
    ASSERT_EQ(b.Width(), width) << compression;
    ASSERT_EQ(b.Height(), height) << compression;
    b.SetPixelFormat(PixelFormat::k24Bit);
    // Row(0) is the top row, the stream's last; odd stream rows are white.
    EXPECT_EQ(b.Row(0)[3 * (width - 1)], 0xFF) << compression;
    // Row(1) is stream row 398, an even one and so black.
    EXPECT_EQ(b.Row(1)[0], 0x00) << compression;
  }
}

// Past 2^29 pixels a bitmap is refused before its pixels are reserved, however honestly the
// file holds them; just below, it loads. Sparse 1-bit files keep the test small on disk.
TEST(BmpReader, RefusesImagesPastThePixelLimit) {
  struct Case {
    int32_t width, height;
    bool loads;
  };
  // The limit is 536 870 912 pixels. 30000 x 20000 is 600 000 000 and is over it; 23170 x 23170 is
  // 536 848 900, just 22 012 under it.
  for (Case c : {Case{30000, 20000, false}, Case{23170, 23170, true}}) {
    // With no pixels in the spec, BuildBmp returns the headers and the two-colour table alone, 14
    // + 40 + 8 = 62 bytes.
    BmpSpec spec{.width = c.width, .height = c.height, .bits = 1, .table = {0, 0xFFFFFF}};
    std::vector<uint8_t> headers = BuildBmp(spec);
    char name[] = "/tmp/qv-bmp-big-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, headers.data(), headers.size()), static_cast<ssize_t>(headers.size()));
    // Bytes in a 1-bit row, rounded up to whole 32-bit words: 23170 pixels take 725 words, or 2900
    // bytes.
    off_t stride = (c.width + 31) / 32 * 4;
    // Growing the file this way adds zero bytes without storing them. All rows are then present,
    // so a refusal can only come from the pixel count and not from truncated data.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(headers.size()) + stride * c.height), 0);
    close(fd);
    Bitmap b;
    if (c.loads) {
      EXPECT_NO_THROW(b.LoadFromFile(name)) << c.width;
      EXPECT_EQ(b.Height(), c.height);
    } else {
      try {
        b.LoadFromFile(name);
        ADD_FAILURE() << c.width << " x " << c.height << " loaded";
      } catch (const EImageError &e) {
        // The text holds the dimensions of the one refused case; another refused size would need
        // its own message.
        EXPECT_EQ(e.Message(), "Bitmap of 30000 x 20000 pixels is too large (at most 536870912 pixels)");
      }
    }
    // The checks on the loaded bitmap are EXPECTs, which do not return early, so control still
    // reaches this removal.
    unlink(name);
  }
}

TEST(BmpReader, MissingFileRaisesOpenError) {
  Bitmap b;
  EXPECT_THROW(b.LoadFromFile("/nonexistent/dir/x.bmp"), EFOpenError);
  // On Linux a directory can be opened for reading, yet it must be reported with the same error as
  // a file that is not there.
  EXPECT_THROW(b.LoadFromFile("/"), EFOpenError);
}

}  // namespace
}  // namespace qv::platform
