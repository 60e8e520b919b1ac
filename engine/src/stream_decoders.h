// What every engine build shares: the input feed of the streaming codecs, stored entries, deflate
// through zlib, and the inflate each build chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder.h"
#include "engine_error.h"

namespace unzeng {

// Compressed input handed to a streaming codec per step.
constexpr size_t kInputStep = 1u << 20;

[[noreturn]] inline void Damaged(const char *what) { throw EngineError(ErrorKind::kBadData, what); }

// Feeds a streaming codec: keeps the current input span and refills it from the source.
class InputFeed {
 public:
  explicit InputFeed(Source &s) : src_(s) {}
  ByteSpan &Current() {
    if (cur_.size == 0 && !eof_) {
      cur_ = src_.Next(kInputStep);
      if (cur_.size == 0) eof_ = true;
    }
    return cur_;
  }
  void Consumed(size_t n) {
    cur_.data += n;
    cur_.size -= n;
  }
  bool Eof() const { return eof_ && cur_.size == 0; }

 private:
  Source &src_;
  ByteSpan cur_;
  bool eof_ = false;
};

// A stored entry's bytes as they are, in chunks of at most kChunkSize.
std::unique_ptr<Decoder> MakeStoredDecoder(Source &source);
// Raw deflate through zlib's streaming inflate.
std::unique_ptr<Decoder> MakeZlibInflate(Source &source);
// Raw deflate by the build's own choice of implementation for an entry of declared_size
// (decoder.cc of each build).
std::unique_ptr<Decoder> MakeInflate(Source &source, uint64_t declared_size);

}  // namespace unzeng
