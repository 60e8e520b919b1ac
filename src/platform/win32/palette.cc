// The fixed palettes on Win32: the stock default palette of GDI and the screen's device
// context; the system's error codes and texts.
#include "platform/palette.h"

#include "platform/win32/system.h"

#include <vector>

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

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code) { return win32::ErrorText(static_cast<DWORD>(code)); }

}  // namespace qv::platform
