// Wildcard matching of entry names.
#include "name_pattern.h"

#include <cstddef>

namespace unzeng {
namespace {

char FoldChar(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c == '\\') return '/';
  return c;
}

// Length of the UTF-8 sequence that starts with lead byte c (1 for stray bytes).
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char &c : folded) c = FoldChar(c);
  return folded;
}

bool MatchSpec(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  // Iterative wildcard match with one back-tracking point: linear in practice, and bounded by
  // pattern x name in the worst case.
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += SequenceLength(static_cast<unsigned char>(name[n]));
    } else if (p < pattern.size() && FoldChar(pattern[p]) == FoldChar(name[n])) {
      ++p;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() && n == name.size();
}

}  // namespace unzeng
