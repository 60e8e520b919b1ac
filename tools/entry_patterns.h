// The unzip command's entry selection by patterns.
#ifndef QV_TOOLS_ENTRY_PATTERNS_H
#define QV_TOOLS_ENTRY_PATTERNS_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv::tools {

// Entry selection as the engine does it (the engine is a library of its own, loaded at run
// time, so its matcher is mirrored here and must stay in step with it): "*" any run of
// characters, "?" one character, ASCII case ignored, "/" and "\" alike. There are no
// character classes: "[" is a plain character.
bool Matches(std::string_view pattern, std::string_view name);
// The name as the matcher compares it: ASCII letters in lower case, "\" as "/".
std::string FoldedName(std::string_view name);
// Whether a pattern has no wildcard, and so matches one folded name only.
bool IsLiteral(std::string_view pattern);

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
