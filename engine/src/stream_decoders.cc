// Stored entries and deflate through zlib, in every engine build.
#include "stream_decoders.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "zip_format.h"

namespace unzeng {
namespace {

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

}  // namespace

std::unique_ptr<Decoder> MakeStoredDecoder(Source &source) { return std::make_unique<StoredDecoder>(source); }

std::unique_ptr<Decoder> MakeZlibInflate(Source &source) { return std::make_unique<ZlibInflate>(source); }

}  // namespace unzeng
