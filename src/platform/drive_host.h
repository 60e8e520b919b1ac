// How the drive layers spell host paths, by system: the host's separator, a path with its
// separators made the host's, and a directory that never exists (where the paths of an empty
// drive lead).
#ifndef QV_PLATFORM_DRIVE_HOST_H
#define QV_PLATFORM_DRIVE_HOST_H

#include <string>

namespace qv::platform {

#ifdef _WIN32
constexpr char kHostSeparator = '\\';
#else
constexpr char kHostSeparator = '/';
#endif

std::string HostSeparators(const std::string &path);
std::string NowhereDirectory();

}  // namespace qv::platform

#endif  // QV_PLATFORM_DRIVE_HOST_H
