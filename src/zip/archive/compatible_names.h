// Which part-naming style a split set on disk uses: the one place that decides it from the
// files next to the archive, for every caller that opens a set by the name of its last part.
#ifndef QV_ZIP_ARCHIVE_COMPATIBLE_NAMES_H
#define QV_ZIP_ARCHIVE_COMPATIBLE_NAMES_H

#include <string>

namespace qv::zip {

// Whether the set whose last part is archive has its other parts named name.z01 ... name.z99
// (as zip -s writes them), so that it is read with spCompatName. Any one of those parts being
// there is enough: a set that misses .z01 is still read in that style and the missing part is
// named. Numbered sets (name001.zip ...) and single archives answer false.
bool UsesCompatiblePartNames(const std::string &archive);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_COMPATIBLE_NAMES_H
