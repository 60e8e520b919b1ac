// Palettes: shared, immutable lists of 1 to 256 entries (red, green, blue, flags), the
// nearest-entry search, and the two palettes the platform supplies (the default system palette
// and the screen's halftone palette).
#ifndef QV_PLATFORM_PALETTE_H
#define QV_PLATFORM_PALETTE_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qv::platform {

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;  // kPaletteNoCollapse and friends; never reaches an image
  bool operator==(const PaletteEntry &) const = default;
};

// The no-collapse palette flag.
inline constexpr uint8_t kPaletteNoCollapse = 0x04;
inline constexpr int kMaxPaletteEntries = 256;

class Palette {
 public:
  // Raises EInvalidGraphicOperation unless 1 <= entries.size() <= 256.
  explicit Palette(std::vector<PaletteEntry> entries);

  int Count() const { return static_cast<int>(entries_.size()); }
  const PaletteEntry &operator[](int i) const { return entries_[static_cast<size_t>(i)]; }
  std::span<const PaletteEntry> Entries() const { return entries_; }

 private:
  std::vector<PaletteEntry> entries_;
};

// A palette reference; null is "none". Palettes are never changed after creation, so sharing
// one between a bitmap, a lookup and a caller is safe.
using PaletteRef = std::shared_ptr<const Palette>;

PaletteRef CreatePalette(std::vector<PaletteEntry> entries);
// The class library's palette copy: none for none, else a new palette with the same entries.
PaletteRef CopyPalette(const PaletteRef &palette);

// The entry nearest to (red, green, blue): smallest squared Euclidean distance, lowest index
// among equals. The palette has at least one entry, so the result is always an index of it.
int NearestPaletteIndex(std::span<const PaletteEntry> entries, uint8_t red, uint8_t green,
                        uint8_t blue);

// The stock default palette: 20 entries, shared; deleting it has no effect.
const PaletteRef &DefaultSystemPalette();

// A device context stands in for the screen's: 0 means none could be obtained, and
// LastSystemError() then tells why.
using DeviceContext = uintptr_t;
DeviceContext GetScreenDC();
void ReleaseScreenDC(DeviceContext dc);
// The halftone palette of a device: 256 entries (system 0-9, the 6x6x6 cube, 20 greys, system
// 10-19).
PaletteRef CreateHalftonePalette(DeviceContext dc);

// The thread's last system error code (errno on POSIX) and its text ("" when there is none).
int LastSystemError();
std::string SystemErrorText(int code);

}  // namespace qv::platform

#endif  // QV_PLATFORM_PALETTE_H
