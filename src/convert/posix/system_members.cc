// On POSIX every object is the automation layer's: there is no early binding to take.
#include "convert/system_members.h"

namespace qv::convert {

bool SystemCall(Dispatch *, int, Variant *const *, size_t) { return false; }
bool SystemReadObject(Dispatch *, int, Ref<Dispatch> &) { return false; }
bool SystemReadText(Dispatch *, int, WideString &) { return false; }
bool SystemCallForObject(Dispatch *, int, Variant *const *, size_t, Ref<Dispatch> &) { return false; }

}  // namespace qv::convert
