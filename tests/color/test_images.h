// Small images for the colour tests: 24-bit bitmaps from pixel lists, and seeded noise.
#ifndef QV_TESTS_COLOR_TEST_IMAGES_H
#define QV_TESTS_COLOR_TEST_IMAGES_H

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/bitmap.h"

namespace qv::color::testing {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb &) const = default;
};

// A width x height 24-bit bitmap; pixels row 0 first, each row left to right.
inline std::unique_ptr<platform::Bitmap> MakeImage(int width, int height, const std::vector<Rgb> &pixels) {
  auto b = std::make_unique<platform::Bitmap>();
  b->SetSize(width, height, platform::PixelFormat::k24Bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb &p = pixels[static_cast<size_t>(y * width + x)];
      uint8_t *q = b->Row(y) + 3 * x;
      q[0] = p.b, q[1] = p.g, q[2] = p.r;
    }
  return b;
}

inline std::vector<Rgb> Noise(size_t n, uint32_t seed, int levels = 256) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, levels - 1);
  std::vector<Rgb> v(n);
  int scale = 255 / std::max(1, levels - 1);
  for (auto &p : v)
    p = {static_cast<uint8_t>(d(rng) * scale), static_cast<uint8_t>(d(rng) * scale), static_cast<uint8_t>(d(rng) * scale)};
  return v;
}

inline Rgb PixelAt(const platform::Bitmap &b, int x, int y) {
  const uint8_t *q = b.Row(y) + 3 * x;
  return {q[2], q[1], q[0]};
}

}  // namespace qv::color::testing

#endif  // QV_TESTS_COLOR_TEST_IMAGES_H
