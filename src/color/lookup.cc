// The palette search lookup, the fixed palettes and the screen's halftone palette.
#include "color/lookup.h"

#include "platform/exceptions.h"

namespace qv::color {

using platform::PaletteEntry;
using platform::PaletteRef;

TSlowColorLookup::TSlowColorLookup(PaletteRef palette) : PaletteHandle(std::move(palette)) {
  // The member is read because palette has been moved from. A null or empty palette leaves search_
  // unset, and MapColor then returns 255 without writing the out values.
  ColorCount = PaletteHandle ? PaletteHandle->Count() : 0;
  if (ColorCount > 0) {
    auto entries = PaletteHandle->Entries();
    // Indices are returned as bytes and the search takes at most 256 entries, so any further ones
    // are cut and ColorCount is lowered to match.
    Entries.assign(entries.begin(), entries.begin() + std::min<int32_t>(ColorCount, 256));
    ColorCount = static_cast<int32_t>(Entries.size());
    search_ = std::make_unique<NearestColorSearch>(Entries);
  }
}

namespace {

PaletteRef Build(int count, PaletteEntry (*entry)(int)) {
  std::vector<PaletteEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) entries.push_back(entry(i));
  return platform::CreatePalette(std::move(entries));
}

uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

}  // namespace

PaletteRef MakeCubePalette() {
  // Entry 100 has r = 2, g = 16 % 6 = 4 and b = 4, giving (102, 204, 204).
  return Build(216, [](int i) { return PaletteEntry{Byte(51 * (i / 36)), Byte(51 * (i / 6 % 6)), Byte(51 * (i % 6)), 0}; });
}

PaletteRef MakeGray256Palette() {
  return Build(256, [](int i) { return PaletteEntry{Byte(i), Byte(i), Byte(i), platform::kPaletteNoCollapse}; });
}

PaletteRef MakeBlackWhitePalette() {
  return Build(2, [](int i) {
    uint8_t v = i == 0 ? 0 : 255;
    return PaletteEntry{v, v, v, platform::kPaletteNoCollapse};
  });
}

PaletteRef MakeSystemGray4Palette() {
  return Build(4, [](int i) {
    static constexpr uint8_t kLevels[4] = {0, 128, 192, 255};
    return PaletteEntry{kLevels[i], kLevels[i], kLevels[i], platform::kPaletteNoCollapse};
  });
}

PaletteRef MakeScreenHalftonePalette() {
  platform::DeviceContext dc = RequireGdiHandle(platform::GetScreenDC());
  // Gives the screen context back on return and also when creating the palette throws. It is set
  // up after the handle check, so a failed request releases nothing.
  struct Release {
    platform::DeviceContext dc;
    ~Release() { platform::ReleaseScreenDC(dc); }
  } release{dc};
  return platform::CreateHalftonePalette(dc);
}

platform::DeviceContext RequireGdiHandle(platform::DeviceContext handle) {
  if (handle != 0) return handle;
  // The error code is fetched before any other platform call can replace it.
  int code = platform::LastSystemError();
  std::string text = code != 0 ? platform::SystemErrorText(code) : std::string();
  if (text.size() > 256) text.resize(256);
  // An empty text covers both no error code and a code without a message.
  throw EOutOfResources(text.empty() ? std::string("Out of system resources") : text);
}

}  // namespace qv::color
