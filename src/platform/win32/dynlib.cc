// Run-time library loading on Win32: LoadLibrary with the system's search order for bare names.
#include "platform/dynlib.h"

#include "platform/win32/system.h"

#include <vector>

#include "platform/win32/util.h"

namespace qv::platform {

ModuleHandle LoadModule(const std::string &path) {
  if (path.empty()) return nullptr;
  // A path with a delimiter is loaded as that file; a bare name goes through the system's
  // search order (the executable's directory, the system directories, the current directory,
  // PATH). No error box for a library that cannot be loaded: the caller reports it.
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(win32::Backslashes(path).c_str());
  DWORD error = GetLastError();
  ::SetErrorMode(previous);
  SetLastError(error);
  return reinterpret_cast<ModuleHandle>(module);
}

void FreeModule(ModuleHandle module) {
  if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

void *FindEntry(ModuleHandle module, const char *name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::string ModuleFilePath(ModuleHandle module) {
  if (module == nullptr) return {};
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qv::platform
