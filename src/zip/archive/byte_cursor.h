// The one way zip records are decoded and patched: a cursor over a byte span that refuses to
// step past the span's end. Every little-endian value of an archive goes through it.
#ifndef QV_ZIP_ARCHIVE_BYTE_CURSOR_H
#define QV_ZIP_ARCHIVE_BYTE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace qv::zip {

// Thrown by ByteCursor when a read or write would leave its span. The record code sizes its
// buffers before decoding, so reaching this is a programming error, not bad input.
class CursorOverrun : public std::out_of_range {
 public:
  CursorOverrun() : std::out_of_range("byte cursor overrun") {}
};

// Reads little-endian values from a span, front to back or at explicit offsets. Does not own
// the bytes; the span must outlive the cursor.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }

  // Sequential reads advance the position.
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  void Skip(std::size_t n) {
    Check(pos_, n);
    pos_ += n;
  }

  // Reads at an offset from the span's start; the position does not move.
  std::uint16_t U16At(std::size_t offset) const { return static_cast<std::uint16_t>(At(offset, 2)); }
  std::uint32_t U32At(std::size_t offset) const { return static_cast<std::uint32_t>(At(offset, 4)); }
  std::uint8_t U8At(std::size_t offset) const { return static_cast<std::uint8_t>(At(offset, 1)); }
  std::uint64_t U64At(std::size_t offset) const { return At(offset, 8); }

 private:
  void Check(std::size_t offset, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw CursorOverrun();
  }
  std::uint64_t At(std::size_t offset, std::size_t n) const {
    Check(offset, n);
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | bytes_[offset + i];
    return v;
  }
  std::uint64_t Take(std::size_t n) {
    std::uint64_t v = At(pos_, n);
    pos_ += n;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Patches little-endian values into a writable span at explicit offsets, with the same checks.
class BytePatcher {
 public:
  explicit BytePatcher(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  void U16At(std::size_t offset, std::uint16_t v) { Put(offset, v, 2); }
  void U32At(std::size_t offset, std::uint32_t v) { Put(offset, v, 4); }
  ByteCursor Reader() const { return ByteCursor(bytes_); }

 private:
  void Put(std::size_t offset, std::uint32_t v, std::size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw CursorOverrun();
    for (std::size_t i = 0; i < n; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  std::span<std::uint8_t> bytes_;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_BYTE_CURSOR_H
