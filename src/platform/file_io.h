// Files as the zip code reaches them, beside the shared file layer: open, read, write, time
// stamps and directory listings, on system paths in which "\" and "/" both delimit. Paths go through the drive
// layer's HostPath, so a stand-in drive's files are reached on its inserted disk.
#ifndef QV_PLATFORM_FILE_IO_H
#define QV_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qv::platform {

// Opens an existing regular file for reading; kInvalidFile when it cannot be opened or is not a
// regular file. Other readers are allowed; writers are not locked out on POSIX, which has no
// mandatory share modes.
FileHandle OpenFileRead(const std::string &path);
// Creates (or truncates) a file for writing; kInvalidFile on failure.
FileHandle CreateFileWrite(const std::string &path);
// Closes the handle if open and sets it to kInvalidFile.
void CloseFile(FileHandle &handle);

// Reads up to count bytes, fewer only at the end of the file; -1 on an error.
std::int64_t ReadFile(FileHandle handle, void *buffer, std::size_t count);
// Writes all count bytes; returns the count written (short only on an error), -1 on an error.
std::int64_t WriteFile(FileHandle handle, const void *buffer, std::size_t count);

// A file's modification time, to the nanosecond.
struct FileStamp {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileStamp &) const = default;
};
bool GetFileStamp(FileHandle handle, FileStamp &stamp);
bool GetPathStamp(const std::string &path, FileStamp &stamp);
bool SetFileStamp(FileHandle handle, const FileStamp &stamp);

// True when both paths name one existing file (the same file-system object).
bool SameFile(const std::string &a, const std::string &b);
// The names (no directory part) of the entries of directory dir ("" = the current directory)
// in the order the system lists them, without "." and "..".
std::vector<std::string> ListDirectory(const std::string &dir);

}  // namespace qv::platform

#endif  // QV_PLATFORM_FILE_IO_H
