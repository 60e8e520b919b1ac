// The file layer on system paths: whole-file reading and atomic replacement (the bitmap class
// saves through it), and open files with reads, writes, time stamps and directory listings.
// Paths may use "\" or "/" as delimiters; "\" becomes "/" on the way to the disk.
#ifndef QV_PLATFORM_FILE_IO_H
#define QV_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qv::platform {

// The path as the disk sees it (on POSIX, the drive layer's host path: every "\" turned into "/",
// and nothing at all for a path on a drive that is not present).
std::string ToDiskPath(const std::string &path);

// The whole content of a regular file. Raises EFOpenError when it cannot be opened (missing,
// unreadable, a directory) and EInOutError when reading fails.
std::vector<uint8_t> ReadWholeFile(const std::string &path);

// A regular file open for reading. Raises EFOpenError when it cannot be opened (missing,
// unreadable, not a regular file).
class InputFile {
 public:
  explicit InputFile(const std::string &path);
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  uint64_t Size() const { return size_; }
  // Fills bytes from offset; raises EInOutError when the file cannot give them all.
  void ReadAt(uint64_t offset, std::span<uint8_t> bytes) const;

 private:
  std::string path_;
  intptr_t handle_ = -1;  // the system's descriptor or handle; -1 for none
  uint64_t size_ = 0;
};

// Replaces (or creates) the file at path with the concatenation of parts: writes a temporary
// file in the same directory, flushes it to the disk, gives it the target's permission bits (a
// new file gets 0666 less the umask) and renames it over the target. A symbolic link is
// followed, so the link stays and its target is replaced. Raises EFCreateError when the
// temporary file cannot be created and EInOutError when writing, flushing or renaming fails;
// the temporary file is then removed and the target is as it was.
void ReplaceFileAtomically(const std::string &path,
                           std::initializer_list<std::span<const uint8_t>> parts);

// True when path is a symbolic link that another user put into a shared sticky folder (/tmp):
// one neither the process's user nor the folder's owner made. Such a link is not followed by a
// save, the rule of the kernel's protected links, kept whatever the system's setting. POSIX.
bool IsPlantedLink(const std::string &path);

// Open files, as the zip code reaches them. Paths go through the drive layer's HostPath, so a
// stand-in drive's files are reached on its inserted disk.
// Opens an existing regular file for reading; kInvalidFile when it cannot be opened or is not a
// regular file (a FIFO or a device is refused at once, never waited on). Other readers are allowed; writers are not locked out on POSIX, which has no
// mandatory share modes.
FileHandle OpenFileRead(const std::string &path);
// Creates (or truncates) a file for writing; kInvalidFile on failure.
FileHandle CreateFileWrite(const std::string &path);
// Creates a new file for writing, only if nothing at all is at path (a link there is never
// followed), readable and writable by the owner alone (mode 0600 on POSIX). kInvalidFile on
// failure; name_taken (when given) then says whether something was at path.
FileHandle CreateFileExclusive(const std::string &path, bool *name_taken = nullptr);
// Creates a private temporary file in the directory of path under a name nobody can guess
// (".NAME.XXXXXX" on POSIX), exclusively, never through a link, mode 0600. Its name goes to
// temp_name; kInvalidFile on failure.
FileHandle CreateTempBeside(const std::string &path, std::string &temp_name);
// Gives an open file the permissions of a newly created one (0666 less the umask on POSIX; true
// and nothing to do on Windows).
bool GiveNewFileMode(FileHandle handle);
// Renames the file from over to, replacing a file (or a link itself, never its target) there.
bool RenameFileOver(const std::string &from, const std::string &to);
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
