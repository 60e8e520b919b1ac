// The reduction driver: builds the palette, the lookup and the engine a method and a dither
// kind call for, and maps the source's rows into a new 8-bit image.
#include <memory>

#include "color/color.h"
#include "color/dib.h"
#include "color/dither.h"
#include "color/lookup.h"
#include "color/octree.h"
#include "platform/exceptions.h"

namespace qv::color {

using platform::Bitmap;
using platform::PaletteRef;
using platform::PixelFormat;

namespace {

// Above this many pixels the still-empty result is first set to 1 bit per pixel. The image
// that replaces it carries its own format, so the step shows only on the quiet exits.
constexpr int64_t kLargeImagePixels = 500000;

// The size asked of an octree palette: 2^value entries, or value entries.
struct OctreeSize {
  int32_t value;
  bool by_bits;
};

int32_t OctreeColors(OctreeSize size) {
  if (size.by_bits) {
    // Palettes hold at most 256 entries, so 8 bits is the most there can be.
    if (size.value < 0 || size.value > 8)
      RaiseImageError("Palette bits must lie between 0 and 8, not " + std::to_string(size.value));
    return int32_t{1} << size.value;
  }
  if (size.value < 1 || size.value > 256)
    RaiseImageError("Palette colours must lie between 1 and 256, not " + std::to_string(size.value));
  return size.value;
}

PaletteRef MakePalette(uint8_t method, TDIBReader &reader, Bitmap &source, OctreeSize octree_size,
                       const PaletteRef &user_palette) {
  switch (method) {
    case rdSystem20: return platform::DefaultSystemPalette();
    case rdHalftone: return MakeScreenHalftonePalette();
    case rdSystemGray4: return MakeSystemGray4Palette();
    case rdBlackWhite: return MakeBlackWhitePalette();
    case rdGray256: return MakeGray256Palette();
    case rdCube216: return MakeCubePalette();
    case rdOctree: return MakeOctreePalette(reader, OctreeColors(octree_size), 8, false);
    case rdOctreeSystem20: return MakeBitmapOctreePalette(source, 256, 8, true);
    default: return platform::CopyPalette(user_palette);  // rdCustomPalette
  }
}

std::unique_ptr<TColorLookup> MakeLookup(uint8_t method, const PaletteRef &palette) {
  switch (method) {
    case rdBlackWhite: return std::make_unique<TMonochromeLookup>(palette);
    case rdGray256: return std::make_unique<TGrayScaleLookup>(palette);
    case rdCube216: return std::make_unique<TNetscapeColorLookup>(palette);
    default: return std::make_unique<TSlowColorLookup>(palette);
  }
}

std::unique_ptr<Bitmap> Reduce(Bitmap &source, uint8_t method, uint8_t dithering, OctreeSize octree_size,
                               const PaletteRef &user_palette) {
  auto result = std::make_unique<Bitmap>();
  if (method == rdNone) {
    result->Assign(source);
    result->SetPixelFormat(PixelFormat::k24Bit);
    return result;
  }
  if (static_cast<int64_t>(source.Width()) * source.Height() > kLargeImagePixels)
    result->SetPixelFormat(PixelFormat::k1Bit);

  // Working objects, released in reverse order of declaration: lookup, engine, writer, reader,
  // palette (the writer has copied the palette by then, and the lookup no longer searches it).
  TDIBReader reader(source, PixelFormat::k24Bit);
  if (method > rdCustomPalette) return result;
  PaletteRef palette = MakePalette(method, reader, source, octree_size, user_palette);
  std::unique_ptr<TDIBWriter> writer;
  std::unique_ptr<TDitherEngine> engine;
  std::unique_ptr<TColorLookup> lookup = MakeLookup(method, palette);
  if (lookup->ColorCount == 0) return result;
  // An unknown dither kind is a quiet exit; an empty source would be refused by the writer.
  // Both are settled before the engine reserves its error rows, which for an image of no rows
  // but a huge width would be out of all proportion to the image.
  if (dithering > dkBurkes) return result;
  if (source.Width() == 0 || source.Height() == 0) RaiseImageError("Invalid image dimensions");
  engine = MakeDitherEngine(dithering, source.Width(), *lookup);

  writer = std::make_unique<TDIBWriter>(*result, PixelFormat::k8Bit, source.Width(), source.Height(), palette);
  for (int r = 0; r < source.Height(); ++r) {
    const uint8_t *s = reader.RowAddress(r);
    uint8_t *d = writer->RowAddress(r);
    engine->DitherRow(s, d);
    engine->NextRow();
  }
  lookup.reset();
  engine.reset();
  writer->Release();  // the finished image goes into the result
  return result;
}

}  // namespace

std::unique_ptr<Bitmap> ReduceBitmapColors(Bitmap &source, uint8_t method, uint8_t dithering,
                                           int32_t palette_bits, const PaletteRef &user_palette) {
  return Reduce(source, method, dithering, {palette_bits, true}, user_palette);
}

std::unique_ptr<Bitmap> ReduceBitmapColorsTo(Bitmap &source, uint8_t method, uint8_t dithering,
                                             int32_t octree_colors, const PaletteRef &user_palette) {
  return Reduce(source, method, dithering, {octree_colors, false}, user_palette);
}

}  // namespace qv::color
