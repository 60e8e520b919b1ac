// The file layer: the few file-system operations the system needs, on system paths (either
// delimiter; mapped through the drive layer before the disk is touched).
#ifndef QV_PLATFORM_FILES_H
#define QV_PLATFORM_FILES_H

#include <cstdint>
#include <string>

namespace qv::platform {

// An open file: a POSIX descriptor, or on Windows the system's file handle held as an integer
// (kInvalidFile is then the invalid handle value); kInvalidFile when none.
#ifdef _WIN32
using FileHandle = intptr_t;
#else
using FileHandle = int;
#endif
constexpr FileHandle kInvalidFile = -1;

// Seek origins.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// The host path of a system path (Drives().HostPath).
std::string HostPath(const std::string &path);

// True when `path` names something that exists and is not a directory.
bool FileExists(const std::string &path);
// True when `path` names an existing regular file (not a directory, FIFO, device or socket; a
// link counts as what it leads to).
bool RegularFileExists(const std::string &path);
// True when `path` names an existing directory.
bool DirectoryExists(const std::string &path);
// Creates one directory; false when it cannot be created (its parent is missing, it exists...).
bool CreateDir(const std::string &path);
// Deletes a file for good; false when it cannot be deleted.
bool DeleteFile(const std::string &path);
// The current directory, without a trailing delimiter (except for the root).
std::string CurrentDirectory();

// Moves the position of `file`: origin kSeekBegin, kSeekCurrent or kSeekEnd. Returns the new
// position, or -1 (and the position unchanged) when the file cannot be positioned there.
int64_t SeekFile(FileHandle file, int origin, int64_t offset);

}  // namespace qv::platform

#endif  // QV_PLATFORM_FILES_H
