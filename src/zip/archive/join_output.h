// The joined file being written: its handle and the write-behind over it, owned and closed as
// a unit.
#ifndef QV_ZIP_ARCHIVE_JOIN_OUTPUT_H
#define QV_ZIP_ARCHIVE_JOIN_OUTPUT_H

#include <cstddef>

#include "platform/file_io.h"
#include "zip/archive/buffered_io.h"

namespace qv::zip {

// Owns the handle it is given: Close and the destructor release it, and bytes not yet flushed
// are then dropped (a join that fails deletes the file anyway). One thread at a time.
class JoinOutput {
 public:
  JoinOutput() = default;
  ~JoinOutput() { Close(); }
  JoinOutput(const JoinOutput &) = delete;
  JoinOutput &operator=(const JoinOutput &) = delete;

  // Takes over an open handle (kInvalidFile: nothing); any earlier one is closed first.
  void Adopt(platform::FileHandle handle);
  void Close();
  bool IsOpen() const { return handle_ != platform::kInvalidFile; }
  // The handle, for what is asked of the file itself (its time stamp, its mode); kInvalidFile
  // when closed.
  platform::FileHandle Handle() const { return handle_; }

  // False when bytes could not be written (these or earlier ones still buffered), or when
  // nothing is open.
  bool Write(const void *data, std::size_t count);
  bool Flush();

 private:
  platform::FileHandle handle_ = platform::kInvalidFile;
  OutputBuffer out_;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_JOIN_OUTPUT_H
