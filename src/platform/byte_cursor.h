// The one bounds-checked little-endian reader over a span of bytes: every decode of outside
// bytes (bitmaps, zip records) goes through it. A read past the end calls the owner's overrun
// handler, which raises; by default it throws CursorOverrun. Also a patcher for records that are
// rewritten in place, with the same checks.
#ifndef QV_PLATFORM_BYTE_CURSOR_H
#define QV_PLATFORM_BYTE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace qv::platform {

// Thrown by the default overrun handler. Code that sizes its buffers before decoding (the zip
// records) only reaches it through a programming error, not through bad input.
class CursorOverrun : public std::out_of_range {
 public:
  CursorOverrun() : std::out_of_range("byte cursor overrun") {}
};

class ByteCursor {
 public:
  // Called with a short description of what was being read; must not return.
  using OverrunHandler = void (*)(const char *what);
  [[noreturn]] static void ThrowOverrun(const char *) { throw CursorOverrun(); }

  explicit ByteCursor(std::span<const uint8_t> bytes, OverrunHandler on_overrun = ThrowOverrun)
      : bytes_(bytes), on_overrun_(on_overrun) {}

  size_t Position() const { return pos_; }
  size_t Size() const { return bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - pos_; }
  bool Has(size_t n) const { return n <= Remaining(); }

  // Raises unless n more bytes exist.
  void Need(size_t n, const char *what) const {
    if (!Has(n)) on_overrun_(what);
  }
  void Seek(size_t pos, const char *what) {
    if (pos > bytes_.size()) on_overrun_(what);
    pos_ = pos;
  }
  void Skip(size_t n, const char *what = "bytes") {
    Need(n, what);
    pos_ += n;
  }
  uint8_t U8(const char *what = "bytes") {
    Need(1, what);
    return bytes_[pos_++];
  }
  uint16_t U16(const char *what = "bytes") {
    Need(2, what);
    uint16_t v = static_cast<uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t U32(const char *what = "bytes") {
    Need(4, what);
    uint32_t v = static_cast<uint32_t>(bytes_[pos_]) | static_cast<uint32_t>(bytes_[pos_ + 1]) << 8 |
                 static_cast<uint32_t>(bytes_[pos_ + 2]) << 16 |
                 static_cast<uint32_t>(bytes_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  uint64_t U64(const char *what = "bytes") {
    Need(8, what);
    uint64_t v = At(pos_, 8, what);
    pos_ += 8;
    return v;
  }
  int32_t I32(const char *what = "bytes") { return static_cast<int32_t>(U32(what)); }
  int16_t I16(const char *what = "bytes") { return static_cast<int16_t>(U16(what)); }
  // The next n bytes as a span; the cursor moves past them.
  std::span<const uint8_t> Take(size_t n, const char *what) {
    Need(n, what);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // The rest of the span from the current position, without moving.
  std::span<const uint8_t> Rest() const { return bytes_.subspan(pos_); }

  // Reads at an offset from the span's start; the position does not move.
  uint8_t U8At(size_t offset, const char *what = "bytes") const {
    return static_cast<uint8_t>(At(offset, 1, what));
  }
  uint16_t U16At(size_t offset, const char *what = "bytes") const {
    return static_cast<uint16_t>(At(offset, 2, what));
  }
  uint32_t U32At(size_t offset, const char *what = "bytes") const {
    return static_cast<uint32_t>(At(offset, 4, what));
  }
  uint64_t U64At(size_t offset, const char *what = "bytes") const { return At(offset, 8, what); }

 private:
  uint64_t At(size_t offset, size_t n, const char *what) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) on_overrun_(what);
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | bytes_[offset + i];
    return v;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  OverrunHandler on_overrun_;
};

// Patches little-endian values into a writable span at explicit offsets; a write past the end
// throws CursorOverrun.
class BytePatcher {
 public:
  explicit BytePatcher(std::span<uint8_t> bytes) : bytes_(bytes) {}

  void U16At(size_t offset, uint16_t v) { Put(offset, v, 2); }
  void U32At(size_t offset, uint32_t v) { Put(offset, v, 4); }
  ByteCursor Reader() const { return ByteCursor(bytes_); }

 private:
  void Put(size_t offset, uint32_t v, size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw CursorOverrun();
    for (size_t i = 0; i < n; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  std::span<uint8_t> bytes_;
};

// Little-endian stores into a buffer the caller has sized.
inline void PutU16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace qv::platform

#endif  // QV_PLATFORM_BYTE_CURSOR_H
