// Process-wide facts the library keeps from load time: the main thread, the application title and
// the host executable's directory.
#ifndef QV_PLATFORM_PROCESS_H
#define QV_PLATFORM_PROCESS_H

#include <string>

namespace qv::platform {

// Records the calling thread as the main thread. The library's constructor calls it once.
void RecordMainThread();
// True on the thread recorded by RecordMainThread (false before it ran).
bool IsMainThread();

// The application title: the base name of the running executable.
std::string ApplicationTitle();
// Directory of the host's executable, without a trailing delimiter.
std::string ExecutableDirectory();
// Directory of the module that holds the system's code: the shared library a host loaded, or
// the executable that links the code in. Modules the system loads itself sit there.
std::string CodeDirectory();

}  // namespace qv::platform

#endif  // QV_PLATFORM_PROCESS_H
