// The system's texts for automation status codes, in the platform's wording.
#include <cstdio>

#include "platform/automation.h"
#include "platform/automation_system.h"

namespace qv::platform::automation {
namespace {

// Turns a status code into message text by trying three sources in order: the system's own
// wording, a fixed table, and last the code itself in hexadecimal. Each source is asked only when
// the one before it had nothing, so StatusText returns a non-empty string for every code.
struct StatusEntry {
  HResult code;
  const char *text;
};

constexpr StatusEntry kStatusTexts[] = {
    {kOk, "The operation completed successfully."},
    {kNotImplemented, "Not implemented"},
    {kNoInterface, "No such interface supported"},
    {kInvalidPointer, "Invalid pointer"},
    {kUnspecified, "Unspecified error"},
    {kUnexpected, "Catastrophic failure"},
    {kOutOfMemory, "Not enough storage is available to complete this operation."},
    {kInvalidArgument, "The parameter is incorrect."},
    {kMemberNotFound, "Member not found."},
    {kParamNotFound, "Parameter not found."},
    {kTypeMismatch, "Type mismatch."},
    {kDispException, "Exception occurred."},
    {kBadParamCount, "Invalid number of parameters."},
    {kClassNotRegistered, "Class not registered"},
    {kNoAggregation, "Class does not support aggregation (or class object is remote)"},
    {kConnectNoConnection, "Connection does not exist"},
    {kOperationUnavailable, "Operation unavailable"},
    {kNotInitialized, "CoInitialize has not been called."},
    {kErrorInModule, "Error in the DLL"},
    {kServerExecFailure, "Server execution failed"},
    {kDisconnected, "The object invoked has disconnected from its clients."},
    {kCallTimeout, "This operation returned because the timeout period expired."},
    {kModuleNotFound, "The specified module could not be found."},
};

}  // namespace

std::string StatusText(HResult hr) {
  std::string system = SystemStatusText(hr);
  if (!system.empty()) return system;
  // The first match wins; a repeated code further down would not be reached.
  for (const StatusEntry &e : kStatusTexts)
    if (e.code == hr) return e.text;
  char buf[32];
  // The cast gives %X the unsigned value it expects, so a code with its top bit set prints as
  // eight digits, such as 80004005. With prefix and terminator that takes 19 of the 32 bytes.
  std::snprintf(buf, sizeof buf, "OLE error %08X", static_cast<uint32_t>(hr));
  return buf;
}

}  // namespace qv::platform::automation
