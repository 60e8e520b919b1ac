// One open part of an archive: its file handle, the read-ahead over it and the bytes it really
// holds, opened and closed as a unit.
#ifndef QV_ZIP_ARCHIVE_ARCHIVE_PART_H
#define QV_ZIP_ARCHIVE_ARCHIVE_PART_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "zip/archive/buffered_io.h"

namespace qv::zip {

// Owns the handle: Close and the destructor release it, Open releases any earlier one first.
// The size is taken when the part is opened; no read returns a byte at or past it, whatever
// the stored offsets ask for and however the file changes while it is open. Positions are the
// logical ones of the read-ahead (InputBuffer). One thread at a time.
class ArchivePart {
 public:
  ArchivePart() = default;
  ~ArchivePart() { Close(); }
  ArchivePart(const ArchivePart &) = delete;
  ArchivePart &operator=(const ArchivePart &) = delete;

  // Opens path for reading at position 0. False, with nothing open, when it cannot be opened.
  // A part whose size cannot be found opens with size 0: it yields no bytes.
  bool Open(const std::string &path);
  void Close();
  bool IsOpen() const { return handle_ != platform::kInvalidFile; }
  // The handle, for what is asked of the file itself (its time stamp); kInvalidFile when closed.
  platform::FileHandle Handle() const { return handle_; }
  // The bytes the part held when it was opened.
  std::uint64_t Size() const { return size_; }

  // Up to count bytes at the position; fewer at the part's real end, -1 on an error or when
  // nothing is open.
  std::int64_t Read(void *out, std::size_t count);
  // Moves the position (origin 0 start, 1 current, 2 end); the new position or -1.
  std::int64_t Seek(int origin, std::int64_t offset);
  std::int64_t Tell();
  // True at or past the part's end.
  bool AtEnd();

 private:
  platform::FileHandle handle_ = platform::kInvalidFile;
  InputBuffer in_;
  std::uint64_t size_ = 0;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_ARCHIVE_PART_H
