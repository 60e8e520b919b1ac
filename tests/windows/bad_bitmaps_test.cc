// Huge bitmaps in small files on Windows: refused with the invalid-graphic error on both
// architectures (on 32-bit Windows the address-space limit may be what refuses them first), and
// the file is left as it was.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace qv::platform {
namespace {

using testing::BmpSpec;
using testing::BuildBmp;
using testing::Poke32;

TEST(Win32BadBitmaps, HugeDimensionsAreRefused) {
  const BmpSpec plain{.width = 3, .height = 2, .bits = 8, .colors_used = 4, .table = {0, 0xFF, 0xFF00, 0xFF0000},
                      .pixels = {0, 1, 2, 0, 3, 2, 1, 0}};
  const BmpSpec rle{.width = 2, .height = 2, .bits = 8, .compression = 1, .colors_used = 2, .table = {0, 0xFFFFFF},
                    .pixels = {2, 1, 0, 0, 2, 0, 0, 1}};
  for (const BmpSpec &spec : {plain, rle}) {
    for (uint32_t side : {100000u, 0x7FFFFFFFu}) {
      std::vector<uint8_t> bytes = BuildBmp(spec);
      Poke32(bytes, 18, side);
      Poke32(bytes, 22, side);
      Bitmap bitmap;
      EXPECT_THROW(bitmap.LoadFromMemory(bytes), EInvalidGraphic) << spec.compression << " " << side;
    }
  }
}

}  // namespace
}  // namespace qv::platform
