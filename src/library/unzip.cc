// Unzip: one zip component, created and freed within the call.
#include "library/library.h"
#include "platform/exceptions.h"

namespace qv::library {

void RunUnzip(const std::string &, const std::string &, const std::string &) {
  throw Exception("Unzip is not available in this build");
}

}  // namespace qv::library
