// Colour reduction: turns a bitmap of any pixel format into a new 8-bit bitmap with a colour
// table of at most 256 colours, by one of ten palette methods and one of seven pixel-mapping
// methods. ReduceBitmapColors is the subsystem's one entry; the building blocks (pixel access,
// octree quantizer, colour lookups, dither engines) have headers of their own beside this one.
#ifndef QV_COLOR_COLOR_H
#define QV_COLOR_COLOR_H

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"
#include "platform/palette.h"

namespace qv::color {

// How the palette is made.
enum TReductionMethod : uint8_t {
  rdNone = 0,            // no palette: the result is a 24-bit copy of the source
  rdSystem20 = 1,        // the default system palette (20 entries)
  rdHalftone = 2,        // the screen's halftone palette (256)
  rdSystemGray4 = 3,     // black, 128 grey, 192 grey, white
  rdBlackWhite = 4,      // black and white, mapped by brightness
  rdGray256 = 5,         // 256 grey levels, mapped by brightness
  rdCube216 = 6,         // the 6 x 6 x 6 colour cube, mapped by level
  rdOctree = 7,          // octree palette of 2^palette_bits colours from the image itself
  rdOctreeSystem20 = 8,  // 236 octree colours between the 20 system colours
  rdCustomPalette = 9,   // a copy of the caller's palette
};

// How each pixel is mapped onto the palette.
enum TDitherKind : uint8_t {
  dkNearest = 0,  // the lookup's colour, no error diffusion
  dkFloydSteinberg = 1,
  dkStucki = 2,
  dkSierra = 3,
  dkJarvisJudiceNinke = 4,
  dkStevensonArce = 5,
  dkBurkes = 6,
};

// Reduces source to 8 bits per pixel. The result is new and owned by the caller; it is never
// null.
//
// source is borrowed and, for every method but rdNone, converted in place to 24 bits per pixel
// first. palette_bits is read by rdOctree only (0 to 8; anything else raises EImageError).
// user_palette is read by rdCustomPalette only; the caller keeps it.
//
// On success the result has source's size, 8 bits per pixel, a 256-entry colour table holding
// the palette's entries in order followed by black, important colours = the palette's size,
// and every index below that size. rdNone instead returns a 24-bit copy of source.
//
// Quiet exits return an empty bitmap: method above 9, dithering above 6, rdCustomPalette
// without a palette. Raises EImageError "Invalid image dimensions" for a source of width or
// height 0 (once a palette and an engine exist), EOutOfMemory "Failed to allocate memory for
// the DIB", EOutOfResources when the screen's palette cannot be had, and whatever the bitmap
// raises while converting source.
std::unique_ptr<platform::Bitmap> ReduceBitmapColors(platform::Bitmap &source, uint8_t method,
                                                     uint8_t dithering, int32_t palette_bits,
                                                     const platform::PaletteRef &user_palette);

// The same, but an rdOctree palette is sized by a count rather than by bits: the octree's
// leaves are merged until at most octree_colors remain (1 to 256; anything else raises
// EImageError), and the palette has octree_colors entries, the leaf averages then black.
// octree_colors = 2^palette_bits gives exactly what ReduceBitmapColors gives. Other methods
// ignore octree_colors.
std::unique_ptr<platform::Bitmap> ReduceBitmapColorsTo(platform::Bitmap &source, uint8_t method,
                                                       uint8_t dithering, int32_t octree_colors,
                                                       const platform::PaletteRef &user_palette);

}  // namespace qv::color

#endif  // QV_COLOR_COLOR_H
