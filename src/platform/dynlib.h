// Run-time library loading: open a shared library by path or bare name, bind entry points by
// name, and ask where a loaded module lives.
#ifndef QV_PLATFORM_DYNLIB_H
#define QV_PLATFORM_DYNLIB_H

#include <string>

namespace qv::platform {

// An opaque module handle; null means "no module". Not owned by any RAII type: the engine loader
// keeps one handle and its own reasons for holding it.
using ModuleHandle = void *;

// Opens the library at path. A path with a delimiter ("/" or "\") is opened as a file (each "\"
// becomes "/"); a bare name goes through the dynamic linker's search (the calling module's run
// path, LD_LIBRARY_PATH, the system directories). Returns null when it cannot be loaded.
ModuleHandle LoadModule(const std::string &path);
#ifndef _WIN32
// The file LoadModule would open for a bare name through the run path of the module that holds
// this code (LD_LIBRARY_PATH and the system directories after it), or empty when there is none.
// Nothing is loaded.
std::string FindOwnModule(const std::string &name);
#endif
// Closes a handle from LoadModule; null is ignored.
void FreeModule(ModuleHandle module);
// The address of the named entry point, or null.
void *FindEntry(ModuleHandle module, const char *name);
// Full path of a loaded module's file, or empty when it cannot be told.
std::string ModuleFilePath(ModuleHandle module);

}  // namespace qv::platform

#endif  // QV_PLATFORM_DYNLIB_H
