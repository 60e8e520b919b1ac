// The octree colour quantizer: every pixel goes into a tree of depth TreeDepth whose child index
// at each level is made of one bit of red, green and blue (red most significant); whenever the
// tree holds more than ColorLimit leaves, the newest unmerged node of the deepest level that has
// one is merged into a leaf. The leaves' averages, in tree order, are the palette.
#ifndef QV_COLOR_OCTREE_H
#define QV_COLOR_OCTREE_H

#include <array>
#include <cstdint>
#include <vector>

#include "color/dib.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

namespace qv::color {

// One node. Nodes live in the quantizer's pool and refer to each other by index (-1: none).
// Counters are 64 bits wide, so that one leaf can take every pixel of any image.
struct TOctreeNode {
  // Children 0 to 7 (index = red bit * 4 + green bit * 2 + blue bit). A leaf has none: its
  // eight entries all name the leaf itself, so that a walk of fixed length stays on it.
  std::array<int32_t, 8> Child;
  bool Leaf = false;  // accumulates colours; has no children
  int32_t NextReducible = -1;    // next unmerged interior node of the same level
  int64_t Hits = 0;              // pixels counted in this leaf
  int64_t RedTotal = 0;
  int64_t GreenTotal = 0;
  int64_t BlueTotal = 0;
};

class TColorQuantizer {
 public:
  // color_limit 1 to 256, tree_depth 1 to 8.
  TColorQuantizer(int32_t color_limit, int32_t tree_depth);

  // Inserts every pixel of the reader's 24-bit image, row 0 first, each row left to right,
  // merging after each pixel while the tree holds more than ColorLimit leaves.
  void AddImage(TDIB &reader);
  // Writes one quad per leaf in tree order from table[0]; later quads are not touched.
  void FillQuadTable(std::array<platform::RgbQuad, 256> &table) const;

  int32_t Leaves() const { return leaves_; }

 private:
  template <int kLevels>
  void AddRows(TDIB &reader);
  template <int kLevels>
  void InsertColor(uint8_t red, uint8_t green, uint8_t blue);
  int32_t NewNode(int level);
  void FreeNode(int32_t node);
  void ReduceOnce();
  void CollectLeafColors(int32_t node, std::array<platform::RgbQuad, 256> &table, int &index) const;

  std::vector<TOctreeNode> nodes_;
  std::vector<int32_t> free_;
  int32_t root_ = -1;
  int32_t leaves_ = 0;
  std::array<int32_t, 8> reducible_;  // list heads per level
  // The node the walk reaches after cache_level_ steps, by the colour's top cache_level_ bits
  // per channel (-1: not yet known). Such a node changes only when a node above it is merged,
  // which clears the table.
  std::vector<int32_t> path_cache_;
  int cache_level_ = 0;
  int32_t color_limit_;
  int32_t tree_depth_;
};

// A palette of count entries (1 to 256) from the reader's image: the leaf averages in tree
// order, then black. With system colours, entries 0-9 and 246-255 are the default system
// palette's 0-9 and 10-19, the 236 entries between are quantized, and count is ignored.
platform::PaletteRef MakeOctreePalette(TDIB &reader, int32_t count, int32_t tree_depth,
                                       bool with_system_colors);
// The same from a bitmap, which is first converted to 24 bits in place.
platform::PaletteRef MakeBitmapOctreePalette(platform::Bitmap &bitmap, int32_t count,
                                             int32_t tree_depth, bool with_system_colors);

}  // namespace qv::color

#endif  // QV_COLOR_OCTREE_H
