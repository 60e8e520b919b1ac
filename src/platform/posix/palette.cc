// The POSIX fixed palettes: the default palette's static colours and a stand-in screen; the
// system's error numbers and texts.
#include "platform/palette.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace qv::platform {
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

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) {
  if (code == 0) return {};
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be buf.
  const char *text = strerror_r(code, buf, sizeof buf);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace qv::platform
