// Writes a photo-like 24-bit BMP of W x H pixels: smooth lighting, a few soft shapes of their
// own hue, fine texture and sensor-like noise, so that it holds hundreds of thousands of
// distinct colours as a photograph does. Usage: make_photo OUT.bmp [W H [SEED]]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The whole file, header and pixels, is built in one buffer and written with a single call at the
// end. One generator state, seed, first places the shapes and then supplies the noise for each
// pixel, so changing the number or order of draws changes the whole picture. Header fields go
// through Put32, which stores the low byte first whatever the host's byte order.
static void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_photo OUT.bmp [W H [SEED]]\n");
    return 2;
  }
  int w = argc > 3 ? std::atoi(argv[2]) : 4000, h = argc > 3 ? std::atoi(argv[3]) : 3000;
  uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 12345u;
  // BMP rows are padded to a multiple of 4 bytes: w = 5 needs 15 bytes and gets (15 + 3) & ~3 =
  // 16.
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> file(54 + stride * h, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<uint32_t>(w));
  Put32(file, 22, static_cast<uint32_t>(h));
  file[26] = 1;
  file[28] = 24;

  struct Blob {
    double x, y, r, cr, cg, cb;
  };
  auto rnd = [&]() {
    seed = seed * 1664525u + 1013904223u;
    // Drops the weak low 8 bits and divides the other 24 by 2^24, giving a value from 0 up to but
    // not including 1.
    return (seed >> 8) / 16777216.0;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 24; ++i)
    blobs.push_back({rnd() * w, rnd() * h, (0.05 + 0.2 * rnd()) * w, rnd() * 255, rnd() * 255, rnd() * 255});
  for (int y = 0; y < h; ++y) {
    // A positive height in the header means the bottom row comes first, so y = 0 goes to the last
    // row of the buffer.
    uint8_t *row = file.data() + 54 + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      // Sky-to-ground lighting.
      double r = 90 + 120 * fy + 30 * std::sin(fx * 5.1);
      double g = 120 + 60 * std::sin(fx * 3.3 + fy * 2.0);
      double b = 200 - 140 * fy + 20 * std::cos(fy * 7.0);
      for (const Blob &k : blobs) {
        double dx = x - k.x, dy = y - k.y;
        // The weight is 1 at the centre, where the colour moves 80% of the way to the shape's, and
        // about 0.37 at distance k.r, where it moves about 29%.
        double a = std::exp(-(dx * dx + dy * dy) / (k.r * k.r));
        r += (k.cr - r) * a * 0.8;
        g += (k.cg - g) * a * 0.8;
        b += (k.cb - b) * a * 0.8;
      }
      double texture = 10 * std::sin(x * 0.21 + std::sin(y * 0.05) * 3) * std::cos(y * 0.17);
      seed = seed * 1664525u + 1013904223u;
      double noise = static_cast<double>((seed >> 24) & 15) - 7.5;
      // Limits before the cast, because converting an out-of-range double to uint8_t is undefined.
      auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(b + texture + noise);
      row[3 * x + 1] = clamp(g + texture + noise * 0.7);
      row[3 * x + 2] = clamp(r + texture + noise * 1.2);
    }
  }
  FILE *out = std::fopen(argv[1], "wb");
  // fclose is part of the test because buffered data may fail to reach the disk only then.
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
