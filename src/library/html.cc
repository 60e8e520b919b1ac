// Html: the word processor's conversion to HTML.
#include "library/library.h"
#include "platform/exceptions.h"

namespace qv::library {

void RunHtml(const std::string &, const std::string &) {
  throw Exception("Html is not available in this build");
}

}  // namespace qv::library
