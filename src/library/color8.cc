// Color8: load, reduce to 256 colours (octree palette, serpentine Floyd-Steinberg), save in
// place. The file changes only in the last step, and atomically.
#include "color/color.h"
#include "library/library.h"
#include "platform/bitmap.h"

namespace qv::library {

void RunColor8(const std::string &path) {
  platform::Bitmap bitmap;
  bitmap.LoadFromFile(path);
  std::unique_ptr<platform::Bitmap> reduced =
      color::ReduceBitmapColors(bitmap, color::rdOctree, color::dkFloydSteinberg, 8, nullptr);
  reduced->SaveToFile(path);
}

}  // namespace qv::library
