// What the Windows forms of the prompt need of the stops besides stop_signals.h.
#ifndef QV_TOOLS_STOP_SIGNALS_WIN32_H
#define QV_TOOLS_STOP_SIGNALS_WIN32_H

#include "platform/win32/system.h"

namespace qv::tools {

// Signalled once a stop has been caught (a manual-reset event, made once for the process);
// nullptr when it could not be made (StopSignals::Caught() still works then).
HANDLE StopEvent();

}  // namespace qv::tools

#endif  // QV_TOOLS_STOP_SIGNALS_WIN32_H
