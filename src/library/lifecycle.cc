// Load and unload: the module initialisations in dependency order, and their reverse.
#include "library/library.h"
#include "platform/process.h"

namespace qv::library {

void Initialize() {
  platform::RecordMainThread();
}

void Finalize() {}

}  // namespace qv::library
