// Early binding for the word processor's members on systems whose objects have function tables
// of their own: each call is made through the object's table with the member's exact signature
// when `iface` wraps such a system object, and reports false otherwise (the caller then calls
// by slot through the automation layer). Failures raise as the automation layer's calls do.
#ifndef QV_CONVERT_SYSTEM_MEMBERS_H
#define QV_CONVERT_SYSTEM_MEMBERS_H

#include <cstddef>

#include "convert/convert.h"

namespace qv::convert {

// A member taking `count` arguments by reference whose result is not used.
bool SystemCall(Dispatch *iface, int slot, Variant *const *args, size_t count);
// A property read that returns an interface; a null one raises.
bool SystemReadObject(Dispatch *iface, int slot, Ref<Dispatch> &object);
// A property read that returns a string.
bool SystemReadText(Dispatch *iface, int slot, WideString &text);
// A member taking `count` arguments by reference and returning an interface (null allowed).
bool SystemCallForObject(Dispatch *iface, int slot, Variant *const *args, size_t count, Ref<Dispatch> &object);

}  // namespace qv::convert

#endif  // QV_CONVERT_SYSTEM_MEMBERS_H
