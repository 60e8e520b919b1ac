// The open archive part and its bounded reads.
#include "zip/archive/archive_part.h"

#include <algorithm>

#include "platform/files.h"

namespace qv::zip {

// Reads one part of an archive through the read-ahead, with Read held to the size measured by
// Open. Open closes any earlier part, seeks to the end for the size and returns to 0 before the
// first read. Seek may go past that size; Read then gives 0 bytes.
bool ArchivePart::Open(const std::string &path) {
  Close();
  handle_ = platform::OpenFileRead(path);
  if (handle_ == platform::kInvalidFile) return false;
  std::int64_t end = platform::SeekFile(handle_, platform::kSeekEnd, 0);
  size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  platform::SeekFile(handle_, platform::kSeekBegin, 0);
  return true;
}

void ArchivePart::Close() {
  platform::CloseFile(handle_);
  // Handle numbers are reused: what was read ahead belongs to this file only.
  in_.Reset();
  size_ = 0;
}

std::int64_t ArchivePart::Read(void *out, std::size_t count) {
  if (!IsOpen()) return -1;
  std::int64_t at = in_.Tell(handle_);
  if (at < 0) return -1;
  // At position 90 of 100, a request for 50 gets 10; past the end the subtraction would wrap.
  std::uint64_t left = static_cast<std::uint64_t>(at) < size_ ? size_ - static_cast<std::uint64_t>(at) : 0;
  if (left == 0) return 0;
  return in_.Read(handle_, out, static_cast<std::size_t>(std::min<std::uint64_t>(count, left)));
}

std::int64_t ArchivePart::Seek(int origin, std::int64_t offset) {
  if (!IsOpen()) return -1;
  return in_.Seek(handle_, origin, offset);
}

std::int64_t ArchivePart::Tell() {
  if (!IsOpen()) return -1;
  return in_.Tell(handle_);
}

bool ArchivePart::AtEnd() {
  if (!IsOpen()) return true;
  std::int64_t at = in_.Tell(handle_);
  // The first test catches a file that shrank after opening, the second one that grew.
  return in_.AtEnd(handle_) || (at >= 0 && static_cast<std::uint64_t>(at) >= size_);
}

}  // namespace qv::zip
