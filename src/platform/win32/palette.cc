// Palettes on Win32: the shared palette object, the nearest-entry search, and the palettes GDI
// supplies (the stock default palette and the screen's halftone palette).
#include "platform/palette.h"

#include "platform/win32/system.h"

#include <climits>

#include "platform/exceptions.h"
#include "platform/win32/util.h"

namespace qv::platform {
namespace {

std::vector<PaletteEntry> EntriesOf(HPALETTE palette) {
  std::vector<PaletteEntry> entries;
  if (palette == nullptr) return entries;
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  if (count == 0 || count > static_cast<UINT>(kMaxPaletteEntries)) return entries;
  std::vector<PALETTEENTRY> raw(count);
  count = GetPaletteEntries(palette, 0, count, raw.data());
  for (UINT i = 0; i < count; ++i)
    entries.push_back({raw[i].peRed, raw[i].peGreen, raw[i].peBlue, raw[i].peFlags});
  return entries;
}

}  // namespace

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

// GDI's nearest-index call works on a palette object; the colour code asks per pixel, so the
// same rule runs here on the entries: the smallest squared distance, the lowest index among
// equals.
int NearestPaletteIndex(std::span<const PaletteEntry> entries, uint8_t red, uint8_t green,
                        uint8_t blue) {
  int best = 0;
  int best_distance = INT_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    int dr = entries[i].red - red, dg = entries[i].green - green, db = entries[i].blue - blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

const PaletteRef &DefaultSystemPalette() {
  // The stock object: never deleted.
  static const PaletteRef palette =
      CreatePalette(EntriesOf(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE))));
  return palette;
}

DeviceContext GetScreenDC() { return reinterpret_cast<DeviceContext>(GetDC(nullptr)); }

void ReleaseScreenDC(DeviceContext dc) {
  if (dc != 0) ReleaseDC(nullptr, reinterpret_cast<HDC>(dc));
}

PaletteRef CreateHalftonePalette(DeviceContext dc) {
  if (dc == 0) return nullptr;
  HPALETTE palette = ::CreateHalftonePalette(reinterpret_cast<HDC>(dc));
  if (palette == nullptr) return nullptr;
  std::vector<PaletteEntry> entries = EntriesOf(palette);
  DeleteObject(palette);
  if (entries.empty()) return nullptr;
  return CreatePalette(std::move(entries));
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code) { return win32::ErrorText(static_cast<DWORD>(code)); }

}  // namespace qv::platform
