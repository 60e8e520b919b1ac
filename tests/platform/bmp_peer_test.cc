// Against a peer: BMPs that ImageMagick writes in its variants load to the pixels ImageMagick
// itself decodes from them, and ImageMagick decodes the 8-bit BMPs we write to our pixels.
// Skipped when ImageMagick's convert is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/bitmap.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

const char *kConvert = "/usr/bin/convert";

struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Ppm ReadPpm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Ppm p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  p.rgb.resize(static_cast<size_t>(p.width * p.height) * 3);
  in.read(reinterpret_cast<char *>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  return p;
}

std::vector<uint8_t> Rgb24(Bitmap &b) {
  b.SetPixelFormat(PixelFormat::k24Bit);
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t *p = b.Row(y) + 3 * x;
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  return out;
}

class BmpPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    char name[] = "/tmp/qv-peer-XXXXXX";
    dir_ = mkdtemp(name);
    // A small picture with gradients, a few flat areas and an odd width (row padding).
    std::ofstream out(dir_ + "/src.ppm", std::ios::binary);
    const int w = 37, h = 23;
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t px[3] = {uint8_t(x * 7), uint8_t(y * 11), uint8_t(x < 10 ? 200 : (x * y) & 255)};
        out.write(reinterpret_cast<char *>(px), 3);
      }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool Run(const std::string &args) {
    std::string command = std::string(kConvert) + " " + args + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }
  std::string dir_;
};

TEST_F(BmpPeer, ReadsWhatImageMagickWrites) {
  const char *variants[] = {
      "BMP3:",                                            // 40-byte header, 24 bits
      "-type Palette BMP3:",                              // 8 bits with a table
      "-type Palette -compress RLE BMP3:",                // RLE8
      "-colors 16 -type Palette BMP3:",                   // 4 bits
      "-colors 12 -type Palette -compress RLE BMP3:",     // RLE4 or RLE8, as it chooses
      "-type Bilevel BMP3:",                              // 1 bit
      "BMP2:",                                            // core header
      "-type Palette BMP2:",
      "BMP:",                                             // 124-byte header
      "-define bmp:subtype=RGB565 BMP:",                  // 16-bit bit fields
      "-define bmp:subtype=RGB555 BMP:",
      "-alpha on -channel A -evaluate set 50% +channel BMP:",  // 32 bits with alpha
  };
  int n = 0;
  for (const char *v : variants) {
    std::string bmp = dir_ + "/v" + std::to_string(n++) + ".bmp";
    std::string options = v;
    size_t colon = options.rfind(' ');
    std::string prefix = colon == std::string::npos ? "" : options.substr(0, colon);
    std::string writer = colon == std::string::npos ? options : options.substr(colon + 1);
    ASSERT_TRUE(Run(dir_ + "/src.ppm " + prefix + " " + writer + bmp)) << v;
    ASSERT_TRUE(Run(bmp + " -alpha off -depth 8 " + bmp + ".ppm")) << v;
    Ppm expected = ReadPpm(bmp + ".ppm");
    Bitmap b;
    ASSERT_NO_THROW(b.LoadFromFile(bmp)) << v;
    EXPECT_EQ(b.Width(), expected.width) << v;
    EXPECT_EQ(b.Height(), expected.height) << v;
    std::vector<uint8_t> ours = Rgb24(b);
    ASSERT_EQ(ours.size(), expected.rgb.size()) << v;
    // ImageMagick widens 5- and 6-bit channels by repeating their top bits; the platform scales
    // them as (v * 255 + (2^n - 1) / 2) / (2^n - 1). The two differ by at most one level.
    int tolerance = std::string(v).find("subtype=RGB5") != std::string::npos ? 1 : 0;
    for (size_t i = 0; i < ours.size(); ++i)
      ASSERT_LE(std::abs(ours[i] - expected.rgb[i]), tolerance) << v << " at byte " << i;
  }
}

// A flat image is ImageMagick's densest RLE (every row runs of 255 and an end of line): the
// bound on pixels per stream byte holds it, at widths that fill the last run and that do not.
TEST_F(BmpPeer, ReadsImageMagicksDensestRle) {
  for (const char *size : {"2040x1500", "4001x3000"}) {
    std::string bmp = dir_ + "/flat" + size + ".bmp";
    ASSERT_TRUE(Run(std::string("-size ") + size + " xc:#336699 -type Palette -compress RLE BMP3:" + bmp)) << size;
    Bitmap b;
    ASSERT_NO_THROW(b.LoadFromFile(bmp)) << size;
    EXPECT_EQ(b.Format(), PixelFormat::k8Bit) << size;
    EXPECT_EQ(std::to_string(b.Width()) + "x" + std::to_string(b.Height()), size);
    std::vector<uint8_t> rgb = Rgb24(b);
    EXPECT_EQ(rgb[rgb.size() - 3], 0x33) << size;
    EXPECT_EQ(rgb[rgb.size() - 1], 0x99) << size;
  }
}

TEST_F(BmpPeer, ImageMagickReadsWhatWeWrite) {
  Bitmap b;
  b.SetSize(37, 23, PixelFormat::k8Bit);
  std::vector<RgbQuad> table(256);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
  b.SetColorTable(table);
  b.SetColorCounts(256, 256);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) b.Row(y)[x] = static_cast<uint8_t>(x * 5 + y * 3);
  std::string bmp = dir_ + "/ours.bmp";
  b.SaveToFile(bmp);
  ASSERT_TRUE(Run(bmp + " -depth 8 " + bmp + ".ppm"));
  Ppm decoded = ReadPpm(bmp + ".ppm");
  EXPECT_EQ(decoded.width, 37);
  EXPECT_EQ(Rgb24(b), decoded.rgb);
}

}  // namespace
}  // namespace qv::platform
