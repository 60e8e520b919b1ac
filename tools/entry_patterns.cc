// The unzip command's pattern lists.
#include "entry_patterns.h"

namespace qv::tools {

PatternSet::PatternSet(const std::vector<std::string> &patterns) {
  for (const std::string &p : patterns) {
    // Caught before the wildcard branch because "*.*" selects every name, even "README" with no
    // dot.
    if (p == "*.*")
      all_ = true;
    else if (IsLiteral(p))
      literals_.insert(FoldedName(p));
    else
      wildcards_.push_back(p);
  }
}

// A set built from no patterns matches nothing, so Run checks patterns.empty() itself to choose
// every entry.
bool PatternSet::Matches(std::string_view name) const {
  if (all_ || (!literals_.empty() && literals_.count(FoldedName(name)) != 0)) return true;
  for (const std::string &p : wildcards_)
    if (qv::tools::Matches(p, name)) return true;
  return false;
}

}  // namespace qv::tools
