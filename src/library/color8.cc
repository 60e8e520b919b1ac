// Color8: load, reduce to 256 colours, save in place.
#include "library/library.h"
#include "platform/exceptions.h"

namespace qv::library {

void RunColor8(const std::string &) { throw Exception("Color8 is not available in this build"); }

}  // namespace qv::library
