// The unzip command's entry selection by patterns.
#include "entry_patterns.h"

namespace qv::tools {

namespace {
char Folded(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '\\' ? '/' : c;
}

std::size_t CharacterLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  return c >= 0xC0 ? 2 : 1;
}

}  // namespace

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char &c : out) c = Folded(c);
  return out;
}

bool IsLiteral(std::string_view pattern) { return pattern.find_first_of("*?") == std::string_view::npos; }

bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  std::size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(static_cast<unsigned char>(name[n]));
    } else if (p < pattern.size() && Folded(pattern[p]) == Folded(name[n])) {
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

PatternSet::PatternSet(const std::vector<std::string> &patterns) {
  for (const std::string &p : patterns) {
    if (p == "*.*")
      all_ = true;
    else if (IsLiteral(p))
      literals_.insert(FoldedName(p));
    else
      wildcards_.push_back(p);
  }
}

bool PatternSet::Matches(std::string_view name) const {
  if (all_ || (!literals_.empty() && literals_.count(FoldedName(name)) != 0)) return true;
  for (const std::string &p : wildcards_)
    if (qv::tools::Matches(p, name)) return true;
  return false;
}

}  // namespace qv::tools
