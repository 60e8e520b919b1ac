// POSIX has no system-wide component object model: the process's own tables are all there is.
#include "platform/automation_system.h"

namespace qv::platform::automation {

bool SystemThreadInitialized() { return true; }
HResult SystemGetActiveObject(const Guid &, void **out) {
  *out = nullptr;
  return kOperationUnavailable;
}
HResult SystemCreateInstance(const Guid &, const Guid &, void **out, WideString *) {
  *out = nullptr;
  return kClassNotRegistered;
}

bool SystemAnsiToWide(std::string_view, WideString &) { return false; }
bool SystemWideToAnsi(std::u16string_view, std::string &) { return false; }
std::string SystemStatusText(HResult) { return {}; }

}  // namespace qv::platform::automation
