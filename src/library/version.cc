// The library's version, set once by the build from the project's version.
#include "library/library.h"

namespace qv::library {

const char *Version() { return QV_VERSION; }

}  // namespace qv::library
