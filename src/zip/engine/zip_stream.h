// TZipStream: the memory stream that receives memory output of an extraction. Besides what a
// memory stream does, it can take an existing block as its content without copying it.
#ifndef QV_ZIP_ENGINE_ZIP_STREAM_H
#define QV_ZIP_ENGINE_ZIP_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::zip {

// A growable in-memory stream with a position. An attached block is borrowed: the stream reads
// and overwrites it in place and never frees it; writing past its end first copies it into
// storage the stream owns.
class TZipStream {
 public:
  TZipStream() = default;
  virtual ~TZipStream() = default;
  TZipStream(const TZipStream &) = delete;
  TZipStream &operator=(const TZipStream &) = delete;

  // Makes block (size bytes, borrowed) the stream's content; the position goes to 0.
  virtual void SetPointer(void *block, std::size_t size) {
    owned_.clear();
    external_ = static_cast<std::uint8_t *>(block);
    size_ = size;
    position_ = 0;
  }

  std::size_t Size() const { return size_; }
  std::size_t Position() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }
  const std::uint8_t *Memory() const { return external_ != nullptr ? external_ : owned_.data(); }

  // Reads up to count bytes from the position; returns the count read.
  std::size_t Read(void *buffer, std::size_t count) {
    if (position_ >= size_) return 0;
    std::size_t n = count < size_ - position_ ? count : size_ - position_;
    std::memcpy(buffer, Memory() + position_, n);
    position_ += n;
    return n;
  }
  // Writes count bytes at the position, growing the stream as needed.
  std::size_t Write(const void *buffer, std::size_t count) {
    std::size_t end = position_ + count;
    if (external_ != nullptr && end > size_) {
      owned_.assign(external_, external_ + size_);
      external_ = nullptr;
    }
    if (external_ == nullptr && end > owned_.size()) owned_.resize(end);
    std::uint8_t *base = external_ != nullptr ? external_ : owned_.data();
    if (count > 0) std::memcpy(base + position_, buffer, count);
    position_ = end;
    if (end > size_) size_ = end;
    return count;
  }
  void Clear() {
    owned_.clear();
    external_ = nullptr;
    size_ = position_ = 0;
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::uint8_t *external_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_ZIP_STREAM_H
