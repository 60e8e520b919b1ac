// Buffering for the reader's many small reads and the join's many small writes, so that a
// directory of 200 000 headers or a join in 10 KB chunks costs few system calls. The logical
// file position is what callers see; the buffers are invisible to them.
#ifndef QV_ZIP_ARCHIVE_BUFFERED_IO_H
#define QV_ZIP_ARCHIVE_BUFFERED_IO_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_io.h"

namespace qv::zip {

// Read-ahead over one open file. 64 KB: larger buffers made the join slower, as the input
// buffer, the output buffer and the copy chunk then no longer stay in the processor's cache. Reset() must be called whenever the handle it is used with is
// closed or replaced, since handle numbers are reused.
class InputBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  void Reset() {
    pos_ = len_ = 0;
    end_pos_ = -1;
  }
  // Reads up to count bytes at the logical position; fewer only at the end of the file, -1 on
  // an error.
  std::int64_t Read(platform::FileHandle file, void *out, std::size_t count);
  // Moves the logical position (origin 0 start, 1 current, 2 end); the new position or -1.
  std::int64_t Seek(platform::FileHandle file, int origin, std::int64_t offset);
  // The logical position, as Seek(file, 1, 0) gives it, without asking the system each time.
  // The file must be moved only through this buffer between Reset() and Tell().
  std::int64_t Tell(platform::FileHandle file);
  // True when the logical position is at or past the end of the file.
  bool AtEnd(platform::FileHandle file);

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;  // next unread byte in buf_
  std::size_t len_ = 0;  // bytes of buf_ holding file data; they end at the handle's position
  std::int64_t end_pos_ = -1;  // the handle's position, -1 while it is not known
};

// Write-behind for one output file. Bytes are handed to the system when the buffer is full and
// at Flush; a write error shows at the call that handed them.
class OutputBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  void Reset() { len_ = 0; }
  // False when bytes could not be written (these or earlier ones still buffered).
  bool Write(platform::FileHandle file, const void *data, std::size_t count);
  bool Flush(platform::FileHandle file);

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t len_ = 0;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_BUFFERED_IO_H
