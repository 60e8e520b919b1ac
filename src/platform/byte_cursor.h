// A bounds-checked little-endian reader over a span of bytes. Every decode of outside bytes goes
// through it; a read past the end calls the owner's overrun handler, which raises.
#ifndef QV_PLATFORM_BYTE_CURSOR_H
#define QV_PLATFORM_BYTE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::platform {

class ByteCursor {
 public:
  // Called with a short description of what was being read; must not return.
  using OverrunHandler = void (*)(const char *what);

  ByteCursor(std::span<const uint8_t> bytes, OverrunHandler on_overrun)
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
  void Skip(size_t n, const char *what) {
    Need(n, what);
    pos_ += n;
  }
  uint8_t U8(const char *what) {
    Need(1, what);
    return bytes_[pos_++];
  }
  uint16_t U16(const char *what) {
    Need(2, what);
    uint16_t v = static_cast<uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t U32(const char *what) {
    Need(4, what);
    uint32_t v = static_cast<uint32_t>(bytes_[pos_]) | static_cast<uint32_t>(bytes_[pos_ + 1]) << 8 |
                 static_cast<uint32_t>(bytes_[pos_ + 2]) << 16 |
                 static_cast<uint32_t>(bytes_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  int32_t I32(const char *what) { return static_cast<int32_t>(U32(what)); }
  int16_t I16(const char *what) { return static_cast<int16_t>(U16(what)); }
  // The next n bytes as a span; the cursor moves past them.
  std::span<const uint8_t> Take(size_t n, const char *what) {
    Need(n, what);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // The rest of the span from the current position, without moving.
  std::span<const uint8_t> Rest() const { return bytes_.subspan(pos_); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  OverrunHandler on_overrun_;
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
