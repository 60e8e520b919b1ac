// Palettes, the nearest-entry search and the platform's fixed palettes.
#include "platform/palette.h"

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace qv::platform {

Palette::Palette(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {
  if (entries_.empty() || entries_.size() > static_cast<size_t>(kMaxPaletteEntries))
    throw EInvalidGraphicOperation("A palette holds 1 to 256 entries");
}

PaletteRef CreatePalette(std::vector<PaletteEntry> entries) {
  return std::make_shared<const Palette>(std::move(entries));
}

PaletteRef CopyPalette(const PaletteRef &palette) {
  if (!palette || palette->Count() == 0) return nullptr;
  return CreatePalette(std::vector<PaletteEntry>(palette->Entries().begin(), palette->Entries().end()));
}

int NearestPaletteIndex(std::span<const PaletteEntry> entries, uint8_t red, uint8_t green,
                        uint8_t blue) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    int dr = entries[i].red - red, dg = entries[i].green - green, db = entries[i].blue - blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {  // strict: the lowest index wins among equals
      best_distance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

namespace {

// The 20 static colours of the default palette, in order.
constexpr PaletteEntry kSystemColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// A stand-in screen: the only device context there is.
constexpr DeviceContext kScreenDC = 1;

}  // namespace

const PaletteRef &DefaultSystemPalette() {
  static const PaletteRef palette =
      CreatePalette(std::vector<PaletteEntry>(std::begin(kSystemColors), std::end(kSystemColors)));
  return palette;
}

DeviceContext GetScreenDC() { return kScreenDC; }
void ReleaseScreenDC(DeviceContext) {}

PaletteRef CreateHalftonePalette(DeviceContext dc) {
  if (dc == 0) return nullptr;
  std::vector<PaletteEntry> entries;
  entries.reserve(256);
  for (int i = 0; i < 10; ++i) entries.push_back(kSystemColors[i]);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                           static_cast<uint8_t>(51 * b), 0});
  for (int k = 0; k < 20; ++k) {
    auto level = static_cast<uint8_t>((255 * (k + 1) + 10) / 21);
    entries.push_back({level, level, level, 0});
  }
  for (int i = 10; i < 20; ++i) entries.push_back(kSystemColors[i]);
  return CreatePalette(std::move(entries));
}

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) {
  if (code == 0) return {};
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be buf.
  const char *text = strerror_r(code, buf, sizeof buf);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace qv::platform
