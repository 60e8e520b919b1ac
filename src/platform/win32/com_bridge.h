// The bridge between the automation layer's objects and the system's component object model:
// objects that come from the system (the running-object table, the class registry) are wrapped
// as the layer's interfaces, and callers that know a member's exact signature reach the system's
// interface underneath to call it through its own function table.
#ifndef QV_PLATFORM_WIN32_COM_BRIDGE_H
#define QV_PLATFORM_WIN32_COM_BRIDGE_H

#include "platform/automation.h"
#include "platform/win32/system.h"

#include <oaidl.h>

namespace qv::platform::automation {

// The system's interface under a wrapped object (not an added reference), or null when the
// object is one of the process's own.
IUnknown *SystemInterface(Unknown *object);
// Wraps a system interface (takes over the reference the caller holds) as the layer's object.
Ref<Dispatch> WrapSystemInterface(IUnknown *object);

// The layer's value as a system VARIANT and back (the VARIANT is the caller's to clear).
void ToSystemVariant(const Variant &in, VARIANT &out);
// Records the system's error information of a failed call on `iface` as its description.
HResult NoteSystemFailure(Dispatch *iface, HResult hr);

}  // namespace qv::platform::automation

#endif  // QV_PLATFORM_WIN32_COM_BRIDGE_H
