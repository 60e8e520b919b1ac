// Load and unload: the module initialisations in dependency order, and their reverse.
#include "library/library.h"
#include "platform/process.h"
#include "zip/archive/sfx.h"
#include "zip/core/messages.h"

namespace qv::library {

void Initialize() {
  platform::RecordMainThread();
  // No process-wide text override survives from before: each facade operation installs its own.
  zip::SetMessageHook(nullptr);
  zip::BuildStubCatalogue();
}

void Finalize() {
  zip::ReleaseStubCatalogue();
  zip::SetMessageHook(nullptr);
}

}  // namespace qv::library
