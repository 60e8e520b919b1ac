// The system's own component object model, asked after the process's own tables: on Windows the
// running-object table and the class registry of the system, on POSIX nothing (every lookup
// falls through to "unavailable" and "not registered", and every thread counts as initialised).
#ifndef QV_PLATFORM_AUTOMATION_SYSTEM_H
#define QV_PLATFORM_AUTOMATION_SYSTEM_H

#include "platform/automation.h"

namespace qv::platform::automation {

// True when the system's model is initialised on the calling thread.
bool SystemThreadInitialized();
// The system's running object of clsid (an added reference in *out), or a failure status.
HResult SystemGetActiveObject(const Guid &clsid, void **out);
// A new instance of clsid from the system's registry (in-process or local server), asked for iid.
HResult SystemCreateInstance(const Guid &clsid, const Guid &iid, void **out, WideString *description);

}  // namespace qv::platform::automation

#endif  // QV_PLATFORM_AUTOMATION_SYSTEM_H
