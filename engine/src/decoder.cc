// Deflate: libdeflate for small entries held whole, ISA-L streaming for the rest, zlib when
// asked (measurements). A build without ISA-L (UNZENG_NO_ISAL: 32-bit Windows, where ISA-L has
// no assembly and its portable C inflates slower than zlib) streams through zlib instead.
#include "decoder.h"

#ifndef UNZENG_NO_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "stream_decoders.h"

namespace unzeng {
namespace {

std::atomic<InflateBackend> g_backend{InflateBackend::kAuto};

// Entries up to this size are inflated in one call by libdeflate (the output buffer is this
// large at most); bigger ones stream through ISA-L.
constexpr uint64_t kWholeInflateLimit = 4u << 20;

#ifndef UNZENG_NO_ISAL
class IsalInflate : public Decoder {
 public:
  explicit IsalInflate(Source &s) : in_(s), state_(new inflate_state), out_(kChunkSize) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;
  }
  ByteSpan Next(size_t cap) override { return ByteSpan{out_.data(), NextInto(out_.data(), std::min(cap, out_.size()))}; }
  // The stream keeps its own window: each chunk may go to a buffer of its own.
  size_t NextInto(uint8_t *buf, size_t cap) override {
    if (done_) return 0;
    cap = std::min<size_t>(cap, UINT32_MAX);
    state_->next_out = buf;
    state_->avail_out = static_cast<uint32_t>(cap);
    while (state_->avail_out > 0 && state_->block_state != ISAL_BLOCK_FINISH) {
      ByteSpan &cur = in_.Current();
      if (cur.size == 0 && in_.Eof()) Damaged("deflate stream ends early");
      state_->next_in = const_cast<uint8_t *>(cur.data);
      state_->avail_in = static_cast<uint32_t>(std::min<size_t>(cur.size, UINT32_MAX));
      uint32_t before = state_->avail_in;
      int rc = isal_inflate(state_.get());
      in_.Consumed(before - state_->avail_in);
      if (rc < 0) Damaged("damaged deflate data");
    }
    size_t n = cap - state_->avail_out;
    if (n == 0 && state_->block_state == ISAL_BLOCK_FINISH) done_ = true;
    return n;
  }

 private:
  InputFeed in_;
  std::unique_ptr<inflate_state> state_;
  std::vector<uint8_t> out_;
  bool done_ = false;
};
#endif

// Whole-buffer inflate for entries whose declared size is small: one call, no streaming state.
// The buffer holds exactly the declared size; a stream that wants more is reported through a
// one-byte overrun chunk so that the caller's size check fires.
class LibdeflateInflate : public Decoder {
 public:
  LibdeflateInflate(Source &s, uint64_t declared) : src_(s), declared_(declared) {}
  ~LibdeflateInflate() override {
    if (d_) libdeflate_free_decompressor(d_);
  }
  ByteSpan Next(size_t) override {
    if (done_) return {};
    done_ = true;
    ByteSpan in = src_.Next(SIZE_MAX);
    d_ = libdeflate_alloc_decompressor();
    if (!d_) throw std::bad_alloc();
    out_.resize(static_cast<size_t>(declared_) + 1);
    size_t actual = 0;
    auto rc = libdeflate_deflate_decompress(d_, in.data, in.size, out_.data(), out_.size(),
                                            &actual);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return ByteSpan{out_.data(), out_.size()};
    if (rc != LIBDEFLATE_SUCCESS) Damaged("damaged deflate data");
    return ByteSpan{out_.data(), actual};
  }

 private:
  Source &src_;
  uint64_t declared_;
  libdeflate_decompressor *d_ = nullptr;
  std::vector<uint8_t> out_;
  bool done_ = false;
};

}  // namespace

void SetInflateBackend(InflateBackend backend) { g_backend = backend; }

uint64_t WholeInputLimit() {
  return g_backend.load() == InflateBackend::kLibdeflateAnySize ? UINT64_MAX : kWholeInputLimit;
}

std::unique_ptr<Decoder> MakeInflate(Source &source, uint64_t declared_size) {
  InflateBackend b = g_backend.load();
  if (b == InflateBackend::kAuto) {
    b = source.Whole() && declared_size <= kWholeInflateLimit ? InflateBackend::kLibdeflate
                                                               : InflateBackend::kIsal;
  }
  if (b == InflateBackend::kLibdeflate && source.Whole() && declared_size <= kWholeInflateLimit) {
    return std::make_unique<LibdeflateInflate>(source, declared_size);
  }
  if (b == InflateBackend::kLibdeflateAnySize && source.Whole() && declared_size < SIZE_MAX) {
    return std::make_unique<LibdeflateInflate>(source, declared_size);
  }
#ifdef UNZENG_NO_ISAL
  return MakeZlibInflate(source);
#else
  if (b == InflateBackend::kZlib) return MakeZlibInflate(source);
  return std::make_unique<IsalInflate>(source);
#endif
}

}  // namespace unzeng
