// What every engine build decodes with: stored entries, deflate through zlib, bzip2, LZMA and xz
// (liblzma), Zstandard; and the choice of decoder by method.
#include "stream_decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "deflate64.h"
#include "zip_format.h"

namespace unzeng {
namespace {

using namespace zipfmt;

// LZMA and xz decoders may use this much memory; larger dictionaries are refused as damaged.
constexpr uint64_t kLzmaMemLimit = 256u << 20;
constexpr uint64_t kMinLzmaDict = 4096;

class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(Source &s) : src_(s) {}
  ByteSpan Next(size_t cap) override { return src_.Next(std::min(cap, kChunkSize)); }

 private:
  Source &src_;
};

class ZlibInflate : public Decoder {
 public:
  explicit ZlibInflate(Source &s) : in_(s), out_(kChunkSize) {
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
      ByteSpan &cur = in_.Current();
      if (cur.size == 0 && in_.Eof()) Damaged("deflate stream ends early");
      z_.next_in = const_cast<Bytef *>(cur.data);
      z_.avail_in = static_cast<uInt>(std::min<size_t>(cur.size, UINT32_MAX));
      uInt before = z_.avail_in;
      int rc = inflate(&z_, Z_NO_FLUSH);
      in_.Consumed(before - z_.avail_in);
      if (rc == Z_STREAM_END) finished_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) Damaged("damaged deflate data");
    }
    size_t n = cap - z_.avail_out;
    if (n == 0 && finished_) done_ = true;
    return ByteSpan{out_.data(), n};
  }

 private:
  InputFeed in_;
  z_stream z_;
  std::vector<uint8_t> out_;
  bool finished_ = false, done_ = false;
};

class Bzip2Decoder : public Decoder {
 public:
  explicit Bzip2Decoder(Source &s) : in_(s), out_(kChunkSize) {
    std::memset(&bz_, 0, sizeof bz_);
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&bz_); }
  ByteSpan Next(size_t cap) override {
    if (finished_) return {};
    cap = std::min(cap, out_.size());
    bz_.next_out = reinterpret_cast<char *>(out_.data());
    bz_.avail_out = static_cast<unsigned>(cap);
    while (bz_.avail_out > 0 && !finished_) {
      ByteSpan &cur = in_.Current();
      if (cur.size == 0 && in_.Eof()) Damaged("bzip2 stream ends early");
      bz_.next_in = reinterpret_cast<char *>(const_cast<uint8_t *>(cur.data));
      bz_.avail_in = static_cast<unsigned>(std::min<size_t>(cur.size, UINT32_MAX));
      unsigned before = bz_.avail_in;
      int rc = BZ2_bzDecompress(&bz_);
      in_.Consumed(before - bz_.avail_in);
      if (rc == BZ_STREAM_END) finished_ = true;
      else if (rc != BZ_OK) Damaged("damaged bzip2 data");
    }
    return ByteSpan{out_.data(), cap - bz_.avail_out};
  }

 private:
  InputFeed in_;
  bz_stream bz_;
  std::vector<uint8_t> out_;
  bool finished_ = false;
};

// xz streams, and zip's LZMA, which is rewritten into the .lzma container (properties and
// size) so that liblzma's decoder knows where a stream without an end marker stops.
class LzmaDecoder : public Decoder {
 public:
  LzmaDecoder(Source &s, bool xz, uint64_t declared, uint16_t flags) : in_(s), out_(kChunkSize) {
    if (xz) {
      if (lzma_stream_decoder(&lz_, kLzmaMemLimit, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
      return;
    }
    // Header: version (2), properties size (2), properties.
    uint8_t head[kLzmaHeaderSize + kLzmaPropsSize];
    size_t got = 0;
    while (got < sizeof head) {
      ByteSpan &cur = in_.Current();
      if (cur.size == 0) Damaged("truncated LZMA header");
      size_t n = std::min(cur.size, sizeof head - got);
      std::memcpy(head + got, cur.data, n);
      in_.Consumed(n);
      got += n;
    }
    if ((head[2] | (head[3] << 8)) != kLzmaPropsSize) Damaged("bad LZMA properties");
    std::memcpy(alone_, head + kLzmaHeaderSize, kLzmaPropsSize);
    // No match can reach further back than the output so far, so a dictionary larger than the
    // declared size is never used: clamp it, and memory follows the entry, not the header.
    uint32_t dict = static_cast<uint32_t>(alone_[1]) | (static_cast<uint32_t>(alone_[2]) << 8) |
                    (static_cast<uint32_t>(alone_[3]) << 16) | (static_cast<uint32_t>(alone_[4]) << 24);
    uint64_t needed = std::max<uint64_t>(declared, kMinLzmaDict);
    if (dict > needed) {
      dict = static_cast<uint32_t>(needed);
      for (int i = 0; i < 4; ++i) alone_[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
    }
    uint64_t size = (flags & kFlagLzmaEos) ? UINT64_MAX : declared;
    for (int i = 0; i < 8; ++i) alone_[kLzmaPropsSize + i] = static_cast<uint8_t>(size >> (8 * i));
    if (lzma_alone_decoder(&lz_, kLzmaMemLimit) != LZMA_OK) throw std::bad_alloc();
    header_left_ = sizeof alone_;
  }
  ~LzmaDecoder() override { lzma_end(&lz_); }
  ByteSpan Next(size_t cap) override {
    if (finished_) return {};
    cap = std::min(cap, out_.size());
    lz_.next_out = out_.data();
    lz_.avail_out = cap;
    while (header_left_ > 0) {
      // The rewritten container header goes in first; it produces no output.
      lz_.next_in = alone_ + sizeof alone_ - header_left_;
      lz_.avail_in = header_left_;
      lzma_ret rc = lzma_code(&lz_, LZMA_RUN);
      if (rc != LZMA_OK || lz_.avail_in == header_left_) Damaged("bad LZMA properties");
      header_left_ = lz_.avail_in;
    }
    while (lz_.avail_out > 0 && !finished_) {
      ByteSpan &cur = in_.Current();
      lz_.next_in = cur.data;
      lz_.avail_in = cur.size;
      lzma_ret rc = lzma_code(&lz_, in_.Eof() ? LZMA_FINISH : LZMA_RUN);
      in_.Consumed(cur.size - lz_.avail_in);
      if (rc == LZMA_STREAM_END) finished_ = true;
      else if (rc == LZMA_MEM_ERROR) throw std::bad_alloc();
      else if (rc == LZMA_MEMLIMIT_ERROR) Damaged("LZMA or xz dictionary too large");
      else if (rc != LZMA_OK) Damaged("damaged LZMA or xz data");
      else if (in_.Eof() && lz_.avail_out > 0 && cur.size == 0) Damaged("LZMA stream ends early");
    }
    return ByteSpan{out_.data(), cap - lz_.avail_out};
  }

 private:
  InputFeed in_;
  lzma_stream lz_ = LZMA_STREAM_INIT;
  uint8_t alone_[kLzmaPropsSize + 8];
  size_t header_left_ = 0;
  std::vector<uint8_t> out_;
  bool finished_ = false;
};

class ZstdDecoder : public Decoder {
 public:
  explicit ZstdDecoder(Source &s) : in_(s), ds_(ZSTD_createDStream()), out_(kChunkSize) {
    if (!ds_) throw std::bad_alloc();
    // Refuse frames that ask for windows beyond 128 MiB: their memory would not stay bounded.
    ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, 27);
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }
  ByteSpan Next(size_t cap) override {
    if (finished_) return {};
    cap = std::min(cap, out_.size());
    ZSTD_outBuffer out{out_.data(), cap, 0};
    while (out.pos < out.size) {
      ByteSpan &cur = in_.Current();
      if (cur.size == 0 && in_.Eof()) {
        if (last_ != 0) Damaged("Zstandard stream ends early");
        finished_ = true;
        break;
      }
      ZSTD_inBuffer in{cur.data, cur.size, 0};
      size_t before = out.pos;
      last_ = ZSTD_decompressStream(ds_, &out, &in);
      in_.Consumed(in.pos);
      if (ZSTD_isError(last_)) Damaged("damaged Zstandard data");
      if (in.pos == 0 && out.pos == before) Damaged("damaged Zstandard data");
    }
    return ByteSpan{out_.data(), out.pos};
  }

 private:
  InputFeed in_;
  ZSTD_DStream *ds_;
  std::vector<uint8_t> out_;
  size_t last_ = 1;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeStoredDecoder(Source &source) { return std::make_unique<StoredDecoder>(source); }

std::unique_ptr<Decoder> MakeZlibInflate(Source &source) { return std::make_unique<ZlibInflate>(source); }

bool MethodSupported(uint16_t method) {
  switch (method) {
    case kMethodStored:
    case kMethodDeflate:
    case kMethodDeflate64:
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodXz:
    case kMethodZstd:
    case kMethodZstdOld:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Decoder> MakeDecoder(uint16_t method, Source &source, uint64_t declared_size,
                                     uint16_t flags) {
  switch (method) {
    case kMethodStored:
      return MakeStoredDecoder(source);
    case kMethodDeflate:
      return MakeInflate(source, declared_size);
    case kMethodDeflate64:
      return MakeDeflate64Decoder(source);
    case kMethodBzip2:
      return std::make_unique<Bzip2Decoder>(source);
    case kMethodLzma:
      return std::make_unique<LzmaDecoder>(source, false, declared_size, flags);
    case kMethodXz:
      return std::make_unique<LzmaDecoder>(source, true, declared_size, flags);
    case kMethodZstd:
    case kMethodZstdOld:
      return std::make_unique<ZstdDecoder>(source);
    default:
      throw EngineError(ErrorKind::kUnsupported, "compression method not supported");
  }
}

}  // namespace unzeng
