// The unzip command's entry selection by patterns.
#ifndef QV_TOOLS_ENTRY_PATTERNS_H
#define QV_TOOLS_ENTRY_PATTERNS_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "name_pattern.h"

namespace qv::tools {

// Entry selection as the engine does it, by the engine's own matcher (its pattern library,
// linked in; the engine itself is loaded at run time): "*" any run of characters, "?" one
// character, ASCII case ignored, "/" and "\" alike. There are no character classes: "[" is a
// plain character.
inline bool Matches(std::string_view pattern, std::string_view name) { return unzeng::MatchSpec(pattern, name); }
// The name as the matcher compares it: ASCII letters in lower case, "\" as "/".
using unzeng::FoldedName;
// Whether a pattern has no wildcard, and so matches one folded name only.
inline bool IsLiteral(std::string_view pattern) { return unzeng::IsLiteralSpec(pattern); }

// A list of patterns: those without wildcards are looked up by their folded form, so that
// thousands of names given one by one are not each compared with every entry.
class PatternSet {
 public:
  explicit PatternSet(const std::vector<std::string> &patterns);
  bool Matches(std::string_view name) const;

 private:
  bool all_ = false;
  std::unordered_set<std::string> literals_;
  std::vector<std::string> wildcards_;
};

}  // namespace qv::tools

#endif  // QV_TOOLS_ENTRY_PATTERNS_H
