// Scans over character units, whatever the system's code pages are.
#include "platform/codepage.h"

namespace qv::platform {

bool EndsWithMultiByte(std::string_view s) {
  size_t last = 1;
  for (size_t pos = 0; pos < s.size(); pos += last) last = CharUnitLength(s, pos);
  return !s.empty() && last > 1;
}

size_t CharUnitCount(std::string_view s) {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); pos += CharUnitLength(s, pos)) ++count;
  return count;
}

}  // namespace qv::platform
