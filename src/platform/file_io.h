// Whole-file reading and atomic replacement, the file layer the bitmap class saves through.
// Paths may use "\" or "/" as delimiters; "\" becomes "/" on the way to the disk.
#ifndef QV_PLATFORM_FILE_IO_H
#define QV_PLATFORM_FILE_IO_H

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace qv::platform {

// The path as the disk sees it: every "\" turned into "/".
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
  int fd_ = -1;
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

}  // namespace qv::platform

#endif  // QV_PLATFORM_FILE_IO_H
