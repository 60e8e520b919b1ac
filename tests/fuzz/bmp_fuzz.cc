// Fuzz target for the BMP reader: any bytes either load or raise the invalid-graphic error
// (never crash, never allocate beyond the input's size). A small loaded image is also saved and
// read back, and reduced the Color8 way.
#include <cstddef>
#include <cstdint>
#include <new>

#include "color/color.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qv::platform::Bitmap bitmap;
  try {
    bitmap.LoadFromMemory({data, size});
  } catch (const qv::EInvalidGraphic &) {
    return 0;
  }
  // Keep each run short: round trips and reductions only for small images.
  if (static_cast<uint64_t>(bitmap.Width()) * static_cast<uint64_t>(bitmap.Height()) > 4096) return 0;
  qv::platform::Bitmap back;
  back.LoadFromMemory(bitmap.SaveToMemory());
  if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height() || back.Format() != bitmap.Format())
    __builtin_trap();
  try {
    auto reduced = qv::color::ReduceBitmapColors(bitmap, qv::color::rdOctree, qv::color::dkFloydSteinberg, 8, nullptr);
    if (!bitmap.Empty() && reduced->Format() != qv::platform::PixelFormat::k8Bit) __builtin_trap();
  } catch (const qv::EImageError &) {
    // Empty images cannot be reduced.
  }
  return 0;
}
