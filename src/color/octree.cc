// Octree insertion, merging and read-back. Nodes come from a pool with a free list: the tree
// never holds more than a few thousand nodes, so the pool stays small and warm in the cache.
#include "color/octree.h"

#include <algorithm>

namespace qv::color {

using platform::RgbQuad;

namespace {
// Walks start from the node four levels down, found through the path cache.
constexpr int kCacheLevel = 4;
}  // namespace

TColorQuantizer::TColorQuantizer(int32_t color_limit, int32_t tree_depth)
    : color_limit_(color_limit), tree_depth_(tree_depth) {
  reducible_.fill(-1);
  cache_level_ = std::min(tree_depth, kCacheLevel);
  path_cache_.assign(size_t{1} << (3 * cache_level_), -1);
  nodes_.reserve(static_cast<size_t>(color_limit + 2) * static_cast<size_t>(tree_depth + 1));
}

int32_t TColorQuantizer::NewNode(int level) {
  int32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
    nodes_[static_cast<size_t>(id)] = TOctreeNode();
  } else {
    id = static_cast<int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  TOctreeNode &n = nodes_[static_cast<size_t>(id)];
  n.Leaf = level == tree_depth_;
  n.Child.fill(n.Leaf ? id : -1);
  if (n.Leaf) {
    ++leaves_;
  } else {
    n.NextReducible = reducible_[static_cast<size_t>(level)];
    reducible_[static_cast<size_t>(level)] = id;
  }
  return id;
}

void TColorQuantizer::FreeNode(int32_t node) { free_.push_back(node); }

template <int kLevels>
[[gnu::always_inline]] inline void TColorQuantizer::InsertColor(uint8_t red, uint8_t green, uint8_t blue) {
  int32_t node = root_;  // made by AddRows
  auto step = [&](int level) {
    int shift = 7 - level;
    int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
    int32_t child = nodes_[static_cast<size_t>(node)].Child[static_cast<size_t>(index)];
    if (child < 0) [[unlikely]] {
      child = NewNode(level + 1);  // may move the pool: index again below
      nodes_[static_cast<size_t>(node)].Child[static_cast<size_t>(index)] = child;
    }
    node = child;
  };
  // Leaves sit mostly three or four levels down: the first kLevels (cache_level_) steps come
  // from the path cache, or are taken whatever the node (a leaf names itself as every child)
  // and remembered there. Only the rare deeper walks loop on.
  constexpr int kDrop = 8 - kLevels;
  size_t key = static_cast<size_t>(red >> kDrop) << (2 * kLevels) |
               static_cast<size_t>(green >> kDrop) << kLevels | static_cast<size_t>(blue >> kDrop);
  int32_t &cached = path_cache_[key];
  int level = kLevels;
  if (cached >= 0) [[likely]] {
    node = cached;
  } else {
    for (level = 0; level < kLevels; ++level) step(level);
    cached = node;
  }
  for (; !nodes_[static_cast<size_t>(node)].Leaf; ++level) step(level);
  TOctreeNode &leaf = nodes_[static_cast<size_t>(node)];
  ++leaf.Hits;
  leaf.RedTotal += red;
  leaf.GreenTotal += green;
  leaf.BlueTotal += blue;
}

void TColorQuantizer::ReduceOnce() {
  int level = tree_depth_ - 1;
  while (level > 0 && reducible_[static_cast<size_t>(level)] < 0) --level;
  int32_t id = reducible_[static_cast<size_t>(level)];
  if (id < 0) return;  // nothing left to merge (cannot happen with ColorLimit >= 1)
  TOctreeNode &n = nodes_[static_cast<size_t>(id)];
  reducible_[static_cast<size_t>(level)] = n.NextReducible;
  // Freeing children at or above the cached level invalidates the paths through them.
  if (level < cache_level_) std::fill(path_cache_.begin(), path_cache_.end(), -1);
  int64_t red = 0, green = 0, blue = 0;
  int count = 0;
  for (int32_t &child : n.Child) {
    if (child < 0) continue;
    const TOctreeNode &c = nodes_[static_cast<size_t>(child)];
    red += c.RedTotal;
    green += c.GreenTotal;
    blue += c.BlueTotal;
    n.Hits += c.Hits;
    FreeNode(child);
    ++count;
  }
  n.Leaf = true;
  n.Child.fill(id);
  n.RedTotal = red;
  n.GreenTotal = green;
  n.BlueTotal = blue;
  leaves_ -= count - 1;
}

void TColorQuantizer::AddImage(TDIB &reader) {
  // The cached level as a constant makes the cache's key a few fixed shifts.
  switch (cache_level_) {
    case 1: AddRows<1>(reader); break;
    case 2: AddRows<2>(reader); break;
    case 3: AddRows<3>(reader); break;
    default: AddRows<kCacheLevel>(reader); break;
  }
}

template <int kLevels>
void TColorQuantizer::AddRows(TDIB &reader) {
  int width = reader.Image.Width(), height = reader.Image.Height();
  if (width <= 0 || height <= 0) return;  // no pixels, however many rows the header claims
  // The root is made once here rather than looked for at every pixel.
  if (root_ < 0) root_ = NewNode(0);
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = reader.RowAddress(y);
    for (int x = 0; x < width; ++x, row += 3) {
      InsertColor<kLevels>(row[2], row[1], row[0]);
      while (leaves_ > color_limit_) {
        int before = leaves_;
        ReduceOnce();
        if (leaves_ == before && reducible_[0] < 0) break;
      }
    }
  }
}

void TColorQuantizer::CollectLeafColors(int32_t node, std::array<RgbQuad, 256> &table, int &index) const {
  const TOctreeNode &n = nodes_[static_cast<size_t>(node)];
  if (n.Leaf) {
    if (index >= 256) return;
    RgbQuad q;
    if (n.Hits != 0) {
      q.red = static_cast<uint8_t>(n.RedTotal / n.Hits);
      q.green = static_cast<uint8_t>(n.GreenTotal / n.Hits);
      q.blue = static_cast<uint8_t>(n.BlueTotal / n.Hits);
    }
    table[static_cast<size_t>(index++)] = q;
    return;
  }
  for (int32_t child : n.Child)
    if (child >= 0) CollectLeafColors(child, table, index);
}

void TColorQuantizer::FillQuadTable(std::array<RgbQuad, 256> &table) const {
  int index = 0;
  if (root_ >= 0) CollectLeafColors(root_, table, index);
}

platform::PaletteRef MakeOctreePalette(TDIB &reader, int32_t count, int32_t tree_depth,
                                       bool with_system_colors) {
  std::vector<platform::PaletteEntry> entries(256, {0, 0, 0, platform::kPaletteNoCollapse});
  int32_t entry_count = count, first = 0;
  if (with_system_colors) {
    const platform::Palette &sys = *platform::DefaultSystemPalette();
    for (int i = 0; i < 10; ++i) {
      entries[static_cast<size_t>(i)] = sys[i];
      entries[static_cast<size_t>(246 + i)] = sys[10 + i];
    }
    count = 236;
    first = 10;
    entry_count = 256;
  }
  std::array<RgbQuad, 256> quads{};
  {
    TColorQuantizer quantizer(count, tree_depth);
    quantizer.AddImage(reader);
    quantizer.FillQuadTable(quads);
  }
  for (int32_t k = 0; k < count; ++k) {
    const RgbQuad &q = quads[static_cast<size_t>(k)];
    entries[static_cast<size_t>(first + k)] = {q.red, q.green, q.blue, q.reserved};
  }
  entries.resize(static_cast<size_t>(entry_count));
  return platform::CreatePalette(std::move(entries));
}

platform::PaletteRef MakeBitmapOctreePalette(platform::Bitmap &bitmap, int32_t count,
                                             int32_t tree_depth, bool with_system_colors) {
  TDIBReader reader(bitmap, platform::PixelFormat::k24Bit);
  return MakeOctreePalette(reader, count, tree_depth, with_system_colors);
}

}  // namespace qv::color
