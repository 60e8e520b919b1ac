// The entry-name patterns a host selects entries with. A library of its own, without the rest
// of the engine, so that a host's command line selects entries by the very rules the engine
// applies.
#pragma once

#include <string>
#include <string_view>

namespace unzeng {

// "*" any run (also across separators), "?" one character (one UTF-8 sequence); ASCII case is
// ignored and "/" matches "\". There are no character classes: "[" is a plain character. An
// empty pattern matches nothing.
bool MatchSpec(std::string_view pattern, std::string_view name);
// name with ASCII letters lower-cased and each backslash as '/': two names MatchSpec takes as equal
// (without wildcards) fold to the same string.
std::string FoldedName(std::string_view name);
// Whether a pattern has no wildcard, and so matches one folded name only. Inline: a host asks it
// of every one of tens of thousands of names given one by one.
inline bool IsLiteralSpec(std::string_view pattern) {
  for (char c : pattern) {
    if (c == '*' || c == '?') return false;
  }
  return true;
}

}  // namespace unzeng
