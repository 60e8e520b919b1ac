/*
 * Tests for sibling parts by swapping the archive's extension, lowest number first, up to 99 file
 * lookups.
 */
#include "zip/archive/compatible_names.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/path_strings.h"

namespace qv::zip {

bool UsesCompatiblePartNames(const std::string &archive) {
  for (int k = 1; k < 100; ++k) {
    char extension[8];
    // Zero-padded: k = 7 gives ".z07", five bytes with the terminator.
    std::snprintf(extension, sizeof extension, ".z%02d", k);
    if (platform::FileExists(platform::ChangeFileExt(archive, extension))) return true;
  }
  return false;
}

}  // namespace qv::zip
