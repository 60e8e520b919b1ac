// Read-ahead and write-behind buffers of the archive reader.
#include "zip/archive/buffered_io.h"

#include <cstring>

#include "platform/files.h"

namespace qv::zip {

// Gathers small reads and writes in 64 KB buffers and passes large ones straight to the system. On
// input the handle runs ahead of the caller, so the logical position is the handle's position less
// the unread bytes. Tell works from the cached end_pos_ and asks the system only when that is -1.
// On output the last bytes reach the file only through Flush, so a caller must end with it.
std::int64_t InputBuffer::Read(platform::FileHandle file, void *out, std::size_t count) {
  auto *dst = static_cast<std::uint8_t *>(out);
  std::size_t done = 0;
  while (done < count) {
    if (pos_ == len_) {
      // Large reads bypass the buffer once it is drained.
      if (count - done >= kSize) {
        std::int64_t n = platform::ReadFile(file, dst + done, count - done);
        if (n < 0) {
          // The handle's position is unknown after a failure, so the next Tell asks for it. Bytes
          // already copied are still returned; -1 means none were.
          end_pos_ = -1;
          return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        if (end_pos_ >= 0) end_pos_ += n;
        return static_cast<std::int64_t>(done) + n;
      }
      if (buf_.size() < kSize) buf_.resize(kSize);
      std::int64_t n = platform::ReadFile(file, buf_.data(), kSize);
      pos_ = len_ = 0;
      if (n < 0) {
        end_pos_ = -1;
        return done > 0 ? static_cast<std::int64_t>(done) : -1;
      }
      if (end_pos_ >= 0) end_pos_ += n;
      if (n == 0) break;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(count - done, len_ - pos_);
    std::memcpy(dst + done, buf_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t InputBuffer::Seek(platform::FileHandle file, int origin, std::int64_t offset) {
  std::int64_t handle_pos = platform::SeekFile(file, platform::kSeekCurrent, 0);
  end_pos_ = handle_pos;
  if (handle_pos < 0) return -1;
  // With the handle at 65536 and 100 of 65536 buffered bytes consumed, 65436 are unread and the
  // logical position is 100.
  std::int64_t logical = handle_pos - static_cast<std::int64_t>(len_ - pos_);
  std::int64_t target;
  if (origin == platform::kSeekBegin) {
    target = offset;
  } else if (origin == platform::kSeekCurrent) {
    target = logical + offset;
  } else {
    std::int64_t r = platform::SeekFile(file, origin, offset);
    // The handle has left the place the buffer was read from, so its bytes are dropped.
    Reset();
    end_pos_ = r;
    return r;
  }
  if (target < 0) return -1;
  // Within the buffered bytes: only the index moves.
  std::int64_t buf_start = handle_pos - static_cast<std::int64_t>(len_);
  if (target >= buf_start && target <= handle_pos) {
    pos_ = static_cast<std::size_t>(target - buf_start);
    return target;
  }
  Reset();
  end_pos_ = platform::SeekFile(file, platform::kSeekBegin, target);
  return end_pos_;
}

std::int64_t InputBuffer::Tell(platform::FileHandle file) {
  if (end_pos_ < 0) end_pos_ = platform::SeekFile(file, platform::kSeekCurrent, 0);
  if (end_pos_ < 0) return -1;
  return end_pos_ - static_cast<std::int64_t>(len_ - pos_);
}

bool InputBuffer::AtEnd(platform::FileHandle file) {
  if (pos_ < len_) return false;
  std::int64_t here = platform::SeekFile(file, platform::kSeekCurrent, 0);
  std::int64_t end = platform::SeekFile(file, platform::kSeekEnd, 0);
  // Finding the length moved the handle; putting it back keeps end_pos_ true.
  platform::SeekFile(file, platform::kSeekBegin, here);
  return here >= 0 && here >= end;
}

bool OutputBuffer::Write(platform::FileHandle file, const void *data, std::size_t count) {
  // Earlier bytes go out first to keep the file in order: with 60000 buffered, 10000 more would
  // pass 65536, so the 60000 are flushed and the 10000 buffered.
  if (len_ + count > kSize) {
    if (!Flush(file)) return false;
    if (count >= kSize)
      return platform::WriteFile(file, data, count) == static_cast<std::int64_t>(count);
  }
  if (buf_.size() < kSize) buf_.resize(kSize);
  std::memcpy(buf_.data() + len_, data, count);
  len_ += count;
  return true;
}

bool OutputBuffer::Flush(platform::FileHandle file) {
  if (len_ == 0) return true;
  bool ok = platform::WriteFile(file, buf_.data(), len_) == static_cast<std::int64_t>(len_);
  // The buffer is emptied even when the write fails, so those bytes are not tried again and the
  // false result must be heeded.
  len_ = 0;
  return ok;
}

}  // namespace qv::zip
