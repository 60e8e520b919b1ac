// Plain restatements of the quantizer and the error diffusion, written from the rules rather
// than for speed, that the tests hold the real ones against.
#ifndef QV_TESTS_COLOR_REFERENCE_H
#define QV_TESTS_COLOR_REFERENCE_H

#include <algorithm>
#include <memory>
#include <vector>

#include "color/color.h"
#include "color/lookup.h"
#include "test_images.h"

namespace qv::color::testing {

// The rules written out plainly: owned child pointers, one stack of unmerged nodes per level.
class ReferenceQuantizer {
 public:
  ReferenceQuantizer(int limit, int depth) : limit_(limit), depth_(depth) {}
  void Add(Rgb c) {
    // One colour adds at most one leaf, yet a single Reduce may not be enough: merging a node that
    // has one child removes no leaf, so the loop goes on until a merge takes away two or more. The
    // limit must be at least 1, since a fully merged tree still has its root as a leaf.
    Insert(root_, c, 0);
    while (leaves_ > limit_) Reduce();
  }
  std::vector<Rgb> Colors() const {
    std::vector<Rgb> out;
    if (root_) Collect(*root_, out);
    return out;
  }

 private:
  struct Node {
    bool leaf = false;
    long long hits = 0, r = 0, g = 0, b = 0;
    std::unique_ptr<Node> child[8];
  };
  void Insert(std::unique_ptr<Node> &slot, Rgb c, int level) {
    if (!slot) {
      slot = std::make_unique<Node>();
      // Nodes at the full depth are born as leaves; the others wait in lists_ for Reduce. With
      // eight lists and eight bits a channel, the depth can be at most 8.
      slot->leaf = level == depth_;
      if (slot->leaf)
        ++leaves_;
      else
        lists_[level].push_back(slot.get());
    }
    // A merged node is a leaf too, so later colours under it stop here and join its sums instead
    // of growing children again.
    if (slot->leaf) {
      ++slot->hits, slot->r += c.r, slot->g += c.g, slot->b += c.b;
      return;
    }
    int shift = 7 - level;
    // One bit of each channel picks the child, highest bit first. At level 0 the colour (200, 100,
    // 50) has top bits 1, 0, 0 and goes to child 4.
    int index = ((c.r >> shift) & 1) * 4 + ((c.g >> shift) & 1) * 2 + ((c.b >> shift) & 1);
    Insert(slot->child[index], c, level + 1);
  }
  void Reduce() {
    // The deepest level with unmerged nodes goes first, so the children of the chosen node are all
    // leaves and their sums can be added directly. Within a level the newest node is taken.
    int level = depth_ - 1;
    while (level > 0 && lists_[level].empty()) --level;
    Node *n = lists_[level].back();
    lists_[level].pop_back();
    int count = 0;
    for (auto &c : n->child)
      if (c) {
        n->hits += c->hits, n->r += c->r, n->g += c->g, n->b += c->b;
        c.reset();
        ++count;
      }
    n->leaf = true;
    // The children vanish and the node itself becomes a leaf: merging three children lowers the
    // count by 2.
    leaves_ -= count - 1;
  }
  void Collect(const Node &n, std::vector<Rgb> &out) const {
    if (n.leaf) {
      // The mean is cut, not rounded: a sum of 21 over 2 hits gives 10.
      out.push_back(n.hits ? Rgb{uint8_t(n.r / n.hits), uint8_t(n.g / n.hits), uint8_t(n.b / n.hits)} : Rgb{0, 0, 0});
      return;
    }
    for (const auto &c : n.child)
      if (c) Collect(*c, out);
  }
  std::unique_ptr<Node> root_;
  int leaves_ = 0;
  // Borrowed pointers into the tree. A node leaves its list when it is merged, before its parent
  // can free it, so none of them dangles.
  std::vector<Node *> lists_[8];
  int limit_, depth_;
};

// A neighbour's part of the error: dy rows down, dx pixels ahead in the direction of the scan,
// weight over the kernel's divisor.
struct Share {
  int dy, dx, weight;
};
struct Kernel {
  uint8_t kind;
  int divisor;
  std::vector<Share> shares;
};

// Apart from dkNearest, which passes nothing on, the weights of each kernel add up to its divisor,
// as in 7 + 3 + 5 + 1 = 16.
inline const Kernel kKernels[] = {
    {dkNearest, 1, {}},
    {dkFloydSteinberg, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}},
    {dkStucki, 42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
    {dkSierra, 32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                    {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
    {dkJarvisJudiceNinke, 48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                               {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
    {dkStevensonArce, 200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12},
                            {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
    {dkBurkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
};

inline std::vector<uint8_t> Reference(const Kernel &k, int w, int h, const std::vector<Rgb> &pixels, TColorLookup &lookup) {
  std::vector<int> err(static_cast<size_t>(w * h) * 3, 0);
  std::vector<uint8_t> out(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    // Odd rows run from right to left, and dx is mirrored with them below.
    int dir = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      int x = dir == 1 ? i : w - 1 - i;
      const Rgb &p = pixels[static_cast<size_t>(y * w + x)];
      int v[3] = {p.r, p.g, p.b}, adjusted[3];
      for (int ch = 0; ch < 3; ++ch) {
        int incoming = err[static_cast<size_t>(y * w + x) * 3 + ch];
        // err holds weighted sums that are divided only here, so no fraction is lost on the way.
        // Division cuts toward zero: with divisor 16, an incoming 24 gives 32 / 16 = 2, but -24
        // gives -16 / 16 = -1.
        adjusted[ch] = std::clamp(v[ch] + (incoming + k.divisor / 2) / k.divisor, 0, 255);
      }
      uint8_t o[3];
      out[static_cast<size_t>(y * w + x)] =
          lookup.MapColor(uint8_t(adjusted[0]), uint8_t(adjusted[1]), uint8_t(adjusted[2]), o[0], o[1], o[2]);
      for (const Share &s : k.shares) {
        int tx = x + s.dx * dir, ty = y + s.dy;
        // A share that falls outside the image is dropped, not given to the other neighbours.
        if (tx < 0 || tx >= w || ty >= h) continue;
        // The error is measured from the clamped value, so what the clamp cut off is not carried
        // on.
        for (int ch = 0; ch < 3; ++ch) err[static_cast<size_t>(ty * w + tx) * 3 + ch] += s.weight * (adjusted[ch] - o[ch]);
      }
    }
  }
  return out;
}

}  // namespace qv::color::testing

#endif  // QV_TESTS_COLOR_REFERENCE_H
