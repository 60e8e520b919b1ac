// Streaming decoders: each turns an entry's (decrypted) compressed bytes into output chunks.
// Memory use is bounded by the chunk size and the codec's own state, never by the entry size.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "byte_reader.h"

namespace unzeng {

// Where the compressed bytes come from: the archive's bytes, or a decrypting reader over them.
class Source {
 public:
  virtual ~Source() = default;
  // The next bytes, at most max; an empty span at the end.
  virtual ByteSpan Next(size_t max) = 0;
  // True when Next hands out the whole remaining data at once without copying.
  virtual bool Whole() const { return false; }
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // The next output chunk of at most cap bytes (cap >= 1), valid until the next call; an empty
  // span once the stream ended. Throws EngineError(kBadData) on damaged data.
  virtual ByteSpan Next(size_t cap) = 0;
  // The same next chunk, in buf (room for cap bytes) instead; returns its size. Decoders that
  // can write where they are told override it to spare the copy.
  virtual size_t NextInto(uint8_t *buf, size_t cap) {
    ByteSpan s = Next(cap);
    if (s.size) std::memcpy(buf, s.data, s.size);
    return s.size;
  }
};

// Which inflate implementation the deflate decoder uses. kAuto picks the one measured fastest
// for the entry's size (see the README's dependency notes).
// kLibdeflateAnySize inflates every entry whole, however large: for measurements only, as it
// holds the entry in memory.
enum class InflateBackend { kAuto, kIsal, kLibdeflate, kZlib, kLibdeflateAnySize };
void SetInflateBackend(InflateBackend backend);

// True for the methods MakeDecoder handles.
bool MethodSupported(uint16_t method);

// A decoder for the method over source; declared_size is the entry's declared uncompressed size
// (LZMA needs it; the deflate decoder picks its path by it). flags are the entry's
// general-purpose flags.
std::unique_ptr<Decoder> MakeDecoder(uint16_t method, Source &source, uint64_t declared_size,
                                     uint16_t flags);

// The largest compressed size an archive source reads in one piece and hands out whole
// (Source::Whole), so that small entries go to the whole-buffer inflate: entries up to its
// 4 MiB limit deflate to less than this. Raised without bound by kLibdeflateAnySize.
inline constexpr uint64_t kWholeInputLimit = 8u << 20;
uint64_t WholeInputLimit();

// The output chunk size the decoders use.
inline constexpr size_t kChunkSize = 1u << 18;

}  // namespace unzeng
