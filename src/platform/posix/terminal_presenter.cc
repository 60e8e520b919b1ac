// Terminal presenter: not built yet; every dialog falls back to the headless presenter.
#include "platform/dialog.h"

namespace qv::platform {

bool PresentOnTerminal(const DialogRequest &, DialogAnswer &) { return false; }

}  // namespace qv::platform
