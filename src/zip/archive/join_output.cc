// The joined file's handle and write-behind.
#include "zip/archive/join_output.h"

namespace qv::zip {

void JoinOutput::Adopt(platform::FileHandle handle) {
  Close();
  handle_ = handle;
}

void JoinOutput::Close() {
  // Handle numbers are reused: what is buffered belongs to this file only.
  out_.Reset();
  platform::CloseFile(handle_);
}

bool JoinOutput::Write(const void *data, std::size_t count) {
  return IsOpen() && out_.Write(handle_, data, count);
}

bool JoinOutput::Flush() { return IsOpen() && out_.Flush(handle_); }

}  // namespace qv::zip
