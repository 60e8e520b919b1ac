// The engine's one bounds-checked little-endian cursor over a byte span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine_error.h"

namespace unzeng {

struct ByteSpan {
  const uint8_t *data = nullptr;
  size_t size = 0;
};

class ByteReader {
 public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  explicit ByteReader(ByteSpan s) : data_(s.data), size_(s.size) {}

  size_t Remaining() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  bool Has(size_t n) const { return n <= Remaining(); }

  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() {
    const uint8_t *p = Take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t U32() {
    const uint8_t *p = Take(4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  uint64_t U64() {
    uint64_t lo = U32();
    uint64_t hi = U32();
    return lo | (hi << 32);
  }
  // The next n bytes, as a view into the span.
  ByteSpan Bytes(size_t n) { return ByteSpan{Take(n), n}; }
  void Skip(size_t n) { Take(n); }

 private:
  const uint8_t *Take(size_t n) {
    if (n > Remaining()) throw EngineError(ErrorKind::kTruncated, "record runs past its data");
    const uint8_t *p = data_ + pos_;
    pos_ += n;
    return p;
  }
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// Little-endian decode at a position already checked by the caller against the span's size.
inline uint32_t LoadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace unzeng
