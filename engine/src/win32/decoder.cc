// The Windows engine's decoders: stored entries and deflate through zlib. The other methods are
// not built for Windows; their entries are skipped with the skipped-entry callback, as on any
// engine that lacks them.
#include "decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine_error.h"
#include "zip_format.h"

namespace unzeng {
namespace {

using namespace zipfmt;

// Compressed input handed to the codec per step.
constexpr size_t kInputStep = 1u << 20;

[[noreturn]] void Damaged(const char *what) { throw EngineError(ErrorKind::kBadData, what); }

class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(Source &s) : src_(s) {}
  ByteSpan Next(size_t cap) override { return src_.Next(std::min(cap, kChunkSize)); }

 private:
  Source &src_;
};

class ZlibInflate : public Decoder {
 public:
  explicit ZlibInflate(Source &s) : src_(s), out_(kChunkSize) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflate() override { inflateEnd(&z_); }
  ByteSpan Next(size_t cap) override {
    if (done_) return {};
    cap = std::min(cap, out_.size());
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(cap);
    while (z_.avail_out > 0 && !finished_) {
      if (cur_.size == 0 && !eof_) {
        cur_ = src_.Next(kInputStep);
        if (cur_.size == 0) eof_ = true;
      }
      if (cur_.size == 0 && eof_) Damaged("deflate stream ends early");
      z_.next_in = const_cast<Bytef *>(cur_.data);
      z_.avail_in = static_cast<uInt>(std::min<size_t>(cur_.size, UINT32_MAX));
      uInt before = z_.avail_in;
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t used = before - z_.avail_in;
      cur_.data += used;
      cur_.size -= used;
      if (rc == Z_STREAM_END) finished_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) Damaged("damaged deflate data");
    }
    size_t n = cap - z_.avail_out;
    if (n == 0 && finished_) done_ = true;
    return ByteSpan{out_.data(), n};
  }

 private:
  Source &src_;
  ByteSpan cur_;
  bool eof_ = false;
  z_stream z_;
  std::vector<uint8_t> out_;
  bool finished_ = false, done_ = false;
};

}  // namespace

// One inflate implementation here: every choice is zlib's.
void SetInflateBackend(InflateBackend) {}

bool MethodSupported(uint16_t method) { return method == kMethodStored || method == kMethodDeflate; }

std::unique_ptr<Decoder> MakeDecoder(uint16_t method, Source &source, uint64_t, uint16_t) {
  switch (method) {
    case kMethodStored:
      return std::make_unique<StoredDecoder>(source);
    case kMethodDeflate:
      return std::make_unique<ZlibInflate>(source);
    default:
      throw EngineError(ErrorKind::kUnsupported, "compression method not supported");
  }
}

}  // namespace unzeng
