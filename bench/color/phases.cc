// Where the time of color8 goes, and the least the diffusion can cost: times the load, the
// octree, the mapping and the save of one bitmap in one process, then the same serpentine
// Floyd-Steinberg walk with the nearest-colour search replaced by one load from a 1 KB table
// (wrong colours, right timing). Every pixel's adjusted colour waits for the previous pixel's
// error, so the walk is one chain of dependent steps and the second time is a floor for any
// exact search. Usage: phases IN.bmp OUT.bmp [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "color/color.h"
#include "color/dib.h"
#include "color/dither.h"
#include "color/lookup.h"
#include "color/octree.h"
#include "platform/bitmap.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The library's walk, step for step, with the answer taken from table[r ^ g ^ b].
[[gnu::noinline]] unsigned TableWalk(qv::color::TDIB &reader, int width, int height,
                                     const uint32_t *table, std::vector<uint8_t> &out) {
  std::vector<int32_t> errors(3 * (static_cast<size_t>(width) + 2), 0);
  int step = 1, position = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = reader.RowAddress(y);
    uint8_t *indices = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    int32_t *entry = errors.data() + 3 * position;
    int carry_r = 0, carry_g = 0, carry_b = 0, behind_r = 0, behind_g = 0, behind_b = 0;
    int below_r = 0, below_g = 0, below_b = 0;
    for (int c = step == 1 ? 0 : width - 1; c >= 0 && c < width; c += step) {
      const uint8_t *px = row + 3 * c;
      int ar = Clamp(px[2] + (entry[0] + carry_r + 8) / 16);
      int ag = Clamp(px[1] + (entry[1] + carry_g + 8) / 16);
      int ab = Clamp(px[0] + (entry[2] + carry_b + 8) / 16);
      uint32_t found = table[(ar ^ ag ^ ab) & 255];
      indices[c] = static_cast<uint8_t>(found >> 24);
      int er = ar - static_cast<int>(found & 255), eg = ag - static_cast<int>(found >> 8 & 255),
          eb = ab - static_cast<int>(found >> 16 & 255);
      entry[0] = behind_r + 3 * er, entry[1] = behind_g + 3 * eg, entry[2] = behind_b + 3 * eb;
      behind_r = below_r + 5 * er, behind_g = below_g + 5 * eg, behind_b = below_b + 5 * eb;
      below_r = er, below_g = eg, below_b = eb;
      carry_r = 7 * er, carry_g = 7 * eg, carry_b = 7 * eb;
      entry += 3 * step;
    }
    position = static_cast<int>((entry - errors.data()) / 3);
    entry = errors.data() + 3 * position;
    entry[0] = behind_r, entry[1] = behind_g, entry[2] = behind_b;
    step = -step;
    position = step == 1 ? 0 : width;
  }
  return out[out.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: phases IN.bmp OUT.bmp [ROUNDS]\n");
    return 2;
  }
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<double> load, octree, map, save, floor;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    qv::platform::Bitmap bitmap;
    bitmap.LoadFromFile(argv[1]);
    auto t1 = Clock::now();
    qv::color::TDIBReader reader(bitmap, qv::platform::PixelFormat::k24Bit);
    qv::platform::PaletteRef palette = qv::color::MakeOctreePalette(reader, 256, 8, false);
    auto t2 = Clock::now();
    int width = bitmap.Width(), height = bitmap.Height();
    qv::platform::Bitmap result;
    {
      qv::color::TSlowColorLookup lookup(palette);
      auto engine = qv::color::MakeDitherEngine(qv::color::dkFloydSteinberg, width, lookup);
      qv::color::TDIBWriter writer(result, qv::platform::PixelFormat::k8Bit, width, height, palette);
      for (int y = 0; y < height; ++y) {
        engine->DitherRow(reader.RowAddress(y), writer.RowAddress(y));
        engine->NextRow();
      }
      writer.Release();
    }
    auto t3 = Clock::now();
    result.SaveToFile(argv[2]);
    auto t4 = Clock::now();
    uint32_t table[256];
    auto entries = palette->Entries();
    for (uint32_t i = 0; i < 256; ++i) {
      const auto &e = entries[i % entries.size()];
      table[i] = e.red | e.green << 8 | e.blue << 16 | i << 24;
    }
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto t5 = Clock::now();
    volatile unsigned sink = TableWalk(reader, width, height, table, out);
    (void)sink;
    auto t6 = Clock::now();
    load.push_back(Ms(t0, t1)), octree.push_back(Ms(t1, t2)), map.push_back(Ms(t2, t3));
    save.push_back(Ms(t3, t4)), floor.push_back(Ms(t5, t6));
  }
  double pixels = 1.0;
  {
    qv::platform::Bitmap b;
    b.LoadFromFile(argv[1]);
    pixels = static_cast<double>(b.Width()) * b.Height();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("median of %d rounds, one process\n", rounds);
  std::printf("%-34s %9s %9s\n", "phase", "ms", "ns/pixel");
  auto row = [&](const char *name, const std::vector<double> &v) {
    double m = median(v);
    std::printf("%-34s %9.1f %9.1f\n", name, m, m * 1e6 / pixels);
  };
  row("load", load);
  row("octree palette", octree);
  row("mapping (exact search)", map);
  row("save", save);
  row("mapping with a one-load lookup", floor);
  return 0;
}
