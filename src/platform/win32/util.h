// Small helpers the Win32 layer shares: the system's error texts and path spelling.
#ifndef QV_PLATFORM_WIN32_UTIL_H
#define QV_PLATFORM_WIN32_UTIL_H

#include "platform/win32/system.h"

#include <cstdint>
#include <string>

namespace qv::platform::win32 {

// The system's text for an error code, without the trailing line break ("" for 0).
std::string ErrorText(DWORD code);

// The path with every "/" turned into "\", as the system spells it.
std::string Backslashes(const std::string &path);

// Directory part of a path up to (not including) its last delimiter; "." when it has none.
std::string DirectoryOf(const std::string &path);

// File times are 100-nanosecond ticks since 1601; stamps are seconds since 1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
int64_t TicksOf(const FILETIME &ft);
FILETIME FileTimeOf(int64_t ticks);

}  // namespace qv::platform::win32

#endif  // QV_PLATFORM_WIN32_UTIL_H
