// The system's own component object model, asked after the process's own tables: on Windows the
// running-object table, the class registry, the code-page conversions and the status texts of
// the system; on POSIX nothing (every lookup falls through to "unavailable" and "not
// registered", every thread counts as initialised, the built-in conversions and texts apply).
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

// The system's conversions between its ANSI code page and wide strings: false where the
// system has none of its own (POSIX, whose ANSI code page is UTF-8 and converted here).
bool SystemAnsiToWide(std::string_view ansi, WideString &out);
bool SystemWideToAnsi(std::u16string_view wide, std::string &out);
// The system's own text for a status, or "" when it has none.
std::string SystemStatusText(HResult hr);

}  // namespace qv::platform::automation

#endif  // QV_PLATFORM_AUTOMATION_SYSTEM_H
