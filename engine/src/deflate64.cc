// The Deflate64 decoder. Output goes into one buffer that keeps the last 64 KiB of the entry
// (the window every match reaches into) in front of the chunk being decoded; before each chunk
// the window slides to the front. A fast loop decodes while input and output are far from their
// ends (a 64-bit bit buffer refilled a word at a time, table lookups, wide match copies); a
// checked loop takes over near the ends, one symbol at a time.
#include "deflate64.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stream_decoders.h"

namespace unzeng {
namespace {

constexpr size_t kWindow = 1u << 16;
// Wide copies may write this far past a match's end; the buffer has it after the chunk.
constexpr size_t kSlack = 64;
// The fast loop runs while this much input (three word refills and the last word read) and
// output remain.
constexpr ptrdiff_t kInMargin = 32;
constexpr ptrdiff_t kOutMargin = 320;

constexpr unsigned kLitBits = 11, kDistBits = 8, kLenBits = 7;
constexpr unsigned kMaxLit = 288, kMaxDist = 32, kNumCodeLens = 19;
// The largest tables: the primary table, then for every code longer than it at most one
// sub-table as large as the longest code needs.
constexpr size_t kLitTable = (1u << kLitBits) + kMaxLit * (1u << (15 - kLitBits));
constexpr size_t kDistTable = (1u << kDistBits) + kMaxDist * (1u << (15 - kDistBits));

// A table entry: bits 0-7 the bits the code takes (its whole length, also when found in a
// sub-table); bits 8-12 the extra bits that follow it, or a sub-table's index bits; bit 13 a
// literal, bit 14 the end of the block (with a non-zero value: a code no stream may use), bit 15
// a sub-table; bits 16-31 the literal, the base length or distance, or the sub-table's offset.
constexpr uint32_t kLiteral = 1u << 13, kEnd = 1u << 14, kSub = 1u << 15;
constexpr uint32_t kInvalid = kEnd | (1u << 16);

constexpr uint32_t Entry(uint32_t value, uint32_t extra) { return (value << 16) | (extra << 8); }

struct SymbolTables {
  uint32_t lit[kMaxLit];
  uint32_t dist[kMaxDist];
  uint32_t codelen[kNumCodeLens];
  SymbolTables() {
    for (uint32_t s = 0; s < 256; ++s) lit[s] = Entry(s, 0) | kLiteral;
    lit[256] = kEnd;
    for (uint32_t i = 0; i < 28; ++i) {
      uint32_t extra = i < 8 ? 0 : i / 4 - 1;
      uint32_t base = i < 8 ? 3 + i : ((4 + (i & 3)) << extra) + 3;
      lit[257 + i] = Entry(base, extra);
    }
    lit[285] = Entry(3, 16);
    lit[286] = lit[287] = kInvalid;
    for (uint32_t c = 0; c < kMaxDist; ++c) {
      uint32_t extra = c < 4 ? 0 : c / 2 - 1;
      uint32_t base = c < 4 ? c + 1 : ((2 + (c & 1)) << extra) + 1;
      dist[c] = Entry(base, extra);
    }
    for (uint32_t s = 0; s < kNumCodeLens; ++s) codelen[s] = Entry(s, 0);
  }
};
const SymbolTables kSymbols;

constexpr uint8_t kCodeLenOrder[kNumCodeLens] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Incomplete { kRefused, kOneCode, kOneCodeOrNone };

// Fills table (primary bits, then sub-tables) from the code lengths of n symbols; syms gives each
// symbol's entry. False for lengths that make no usable prefix code: over-subscribed, or
// incomplete beyond what `incomplete` allows (a lone code of length 1; also no code at all).
bool BuildTable(uint32_t *table, unsigned primary, const uint8_t *lens, unsigned n,
                const uint32_t *syms, Incomplete incomplete) {
  unsigned count[16] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  int left = 1;
  unsigned max_len = 0, total = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
    if (count[len]) max_len = len;
    total += count[len];
  }
  const size_t size = size_t{1} << primary;
  if (left > 0) {
    bool allowed = (total == 1 && count[1] == 1 && incomplete != Incomplete::kRefused) ||
                   (total == 0 && incomplete == Incomplete::kOneCodeOrNone);
    if (!allowed) return false;
    for (size_t i = 0; i < size; ++i) table[i] = kInvalid;
  }
  unsigned offs[17];
  offs[1] = 0;
  for (unsigned len = 1; len <= 15; ++len) offs[len + 1] = offs[len] + count[len];
  uint16_t sorted[kMaxLit];
  for (unsigned s = 0; s < n; ++s) {
    if (lens[s]) sorted[offs[lens[s]]++] = static_cast<uint16_t>(s);
  }
  const unsigned sub_bits = max_len > primary ? max_len - primary : 0;
  size_t next_sub = size;
  uint32_t cur_prefix = UINT32_MAX, cur_sub = 0;
  uint32_t code = 0;  // the canonical code, first bit highest
  unsigned k = 0;
  for (unsigned len = 1; len <= max_len; ++len, code <<= 1) {
    for (unsigned c = 0; c < count[len]; ++c, ++code) {
      uint32_t rev = 0;  // the code as the stream sends it, first bit lowest
      for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      const uint32_t entry = syms[sorted[k++]] | len;
      if (len <= primary) {
        for (size_t i = rev; i < size; i += size_t{1} << len) table[i] = entry;
        continue;
      }
      const uint32_t prefix = rev & static_cast<uint32_t>(size - 1);
      if (prefix != cur_prefix) {
        cur_prefix = prefix;
        cur_sub = static_cast<uint32_t>(next_sub);
        next_sub += size_t{1} << sub_bits;
        for (size_t i = cur_sub; i < next_sub; ++i) table[i] = kInvalid;
        table[prefix] = kSub | (sub_bits << 8) | (cur_sub << 16);
      }
      for (size_t i = rev >> primary; i < (size_t{1} << sub_bits); i += size_t{1} << (len - primary)) {
        table[cur_sub + i] = entry;
      }
    }
  }
  return true;
}

inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline uint64_t LowBits(uint64_t v, unsigned n) { return v & ((uint64_t{1} << n) - 1); }

// The fast loop's bit buffer, held in registers while it runs: the bits above count are those
// of the next input bytes.
struct FastBits {
  uint64_t bits;
  unsigned count;
  const uint8_t *p;
  // Refills to 56 bits or more.
  void Refill() {
    bits |= Load64(p) << count;
    p += (63 - count) >> 3;
    count |= 56;
  }
  void Consume(unsigned n) {
    bits >>= n;
    count -= n;
  }
};

// A match of len bytes from dist back, which may overlap what it writes; the output has room for
// len bytes and kSlack more.
inline uint8_t *CopyMatch(uint8_t *out, size_t dist, size_t len) {
  const uint8_t *src = out - dist;
  uint8_t *const stop = out + len;
  if (dist >= 16) {
    do {
      std::memcpy(out, src, 16);
      out += 16;
      src += 16;
    } while (out < stop);
  } else if (dist >= 8) {
    do {
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    } while (out < stop);
  } else if (dist == 1) {
    std::memset(out, *src, len);
  } else {
    do *out++ = *src++;
    while (out < stop);
  }
  return stop;
}

class Deflate64Decoder : public Decoder {
 public:
  explicit Deflate64Decoder(Source &s) : src_(s), buf_(kWindow + kChunkSize + kSlack) {}

  ByteSpan Next(size_t cap) override {
    if (finished_) return {};
    uint8_t *const base = buf_.data();
    if (wpos_ > kWindow) {
      std::memmove(base, base + wpos_ - kWindow, kWindow);
      wpos_ = kWindow;
    }
    uint8_t *const start = base + wpos_;
    uint8_t *out = start;
    uint8_t *const out_end = start + std::min(cap, kChunkSize);
    while (out < out_end) {
      if (pending_len_ > 0) {
        size_t n = std::min<size_t>(pending_len_, static_cast<size_t>(out_end - out));
        const uint8_t *from = out - pending_dist_;
        for (size_t i = 0; i < n; ++i) out[i] = from[i];
        out += n;
        pending_len_ -= n;
      } else if (state_ == State::kHuffman) {
        out = Huffman(out, out_end);
      } else if (state_ == State::kStored) {
        out = Stored(out, out_end);
      } else if (last_) {
        finished_ = true;
        break;
      } else {
        BlockHeader();
      }
    }
    wpos_ = static_cast<size_t>(out - base);
    return ByteSpan{start, static_cast<size_t>(out - start)};
  }

 private:
  enum class State { kHeader, kStored, kHuffman };

  void NextSpan() {
    ByteSpan s = src_.Next(src_.Whole() ? SIZE_MAX : kInputStep);
    p_ = s.data;
    end_ = s.data + s.size;
    if (s.size == 0) eof_ = true;
  }
  // Bits above count_ are zero here, unlike in the fast loop.
  void Need(unsigned n) {
    while (count_ < n) {
      if (p_ == end_ && !eof_) NextSpan();
      if (p_ < end_) {
        bits_ |= static_cast<uint64_t>(*p_++) << count_;
      } else {
        // Past the end the stream reads as zeros; using any of them is an error (Drop).
        virtual_bits_ += 8;
      }
      count_ += 8;
    }
  }
  void Drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
    if (count_ < virtual_bits_) Damaged("Deflate64 stream ends early");
  }
  uint32_t Bits(unsigned n) {
    Need(n);
    uint32_t v = static_cast<uint32_t>(LowBits(bits_, n));
    Drop(n);
    return v;
  }
  static uint32_t Lookup(const uint32_t *table, unsigned primary, uint64_t bits) {
    uint32_t e = table[bits & ((1u << primary) - 1)];
    if (e & kSub) e = table[(e >> 16) + LowBits(bits >> primary, (e >> 8) & 31)];
    return e;
  }

  void BlockHeader() {
    uint32_t h = Bits(3);
    last_ = (h & 1) != 0;
    switch (h >> 1) {
      case 0: {
        Drop(count_ & 7);
        uint32_t len = Bits(16), nlen = Bits(16);
        if (len != (~nlen & 0xFFFFu)) Damaged("damaged Deflate64 data (stored block length)");
        stored_left_ = len;
        state_ = State::kStored;
        return;
      }
      case 1:
        if (!fixed_) {
          uint8_t lens[kMaxLit + kMaxDist];
          std::fill(lens, lens + 144, uint8_t{8});
          std::fill(lens + 144, lens + 256, uint8_t{9});
          std::fill(lens + 256, lens + 280, uint8_t{7});
          std::fill(lens + 280, lens + 288, uint8_t{8});
          std::fill(lens + 288, lens + 320, uint8_t{5});
          BuildTable(lit_, kLitBits, lens, kMaxLit, kSymbols.lit, Incomplete::kRefused);
          BuildTable(dist_, kDistBits, lens + kMaxLit, kMaxDist, kSymbols.dist, Incomplete::kRefused);
          fixed_ = true;
        }
        state_ = State::kHuffman;
        return;
      case 2:
        fixed_ = false;
        DynamicTables();
        state_ = State::kHuffman;
        return;
      default:
        Damaged("damaged Deflate64 data (block type)");
    }
  }

  void DynamicTables() {
    const unsigned nlit = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
    if (nlit > 286) Damaged("damaged Deflate64 data (too many length codes)");
    uint8_t cl[kNumCodeLens] = {};
    for (unsigned i = 0; i < ncode; ++i) cl[kCodeLenOrder[i]] = static_cast<uint8_t>(Bits(3));
    if (!BuildTable(codelen_, kLenBits, cl, kNumCodeLens, kSymbols.codelen, Incomplete::kOneCode)) {
      Damaged("damaged Deflate64 data (code length code)");
    }
    uint8_t lens[kMaxLit + kMaxDist] = {};
    const unsigned total = nlit + ndist;
    for (unsigned i = 0; i < total;) {
      Need(kLenBits);
      uint32_t e = codelen_[bits_ & ((1u << kLenBits) - 1)];
      if (e & kEnd) Damaged("damaged Deflate64 data (code length code)");
      Drop(e & 0xFF);
      uint32_t sym = e >> 16;
      if (sym < 16) {
        lens[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      unsigned rep;
      if (sym == 16) {
        if (i == 0) Damaged("damaged Deflate64 data (repeat before the first length)");
        value = lens[i - 1];
        rep = 3 + Bits(2);
      } else if (sym == 17) {
        rep = 3 + Bits(3);
      } else {
        rep = 11 + Bits(7);
      }
      if (rep > total - i) Damaged("damaged Deflate64 data (code lengths past the table)");
      std::fill(lens + i, lens + i + rep, value);
      i += rep;
    }
    if (lens[256] == 0) Damaged("damaged Deflate64 data (no end-of-block code)");
    if (!BuildTable(lit_, kLitBits, lens, nlit, kSymbols.lit, Incomplete::kOneCode) ||
        !BuildTable(dist_, kDistBits, lens + nlit, ndist, kSymbols.dist, Incomplete::kOneCodeOrNone)) {
      Damaged("damaged Deflate64 data (Huffman code)");
    }
  }

  uint8_t *Stored(uint8_t *out, uint8_t *out_end) {
    // Whole bytes still in the bit buffer first (the block starts on a byte boundary), then the
    // input as it is.
    while (stored_left_ > 0 && out < out_end) {
      if (count_ >= 8) {
        *out++ = static_cast<uint8_t>(bits_);
        Drop(8);
        --stored_left_;
        continue;
      }
      if (p_ == end_) {
        if (!eof_) NextSpan();
        if (p_ == end_) Damaged("Deflate64 stream ends early");
        continue;
      }
      size_t n = std::min({stored_left_, static_cast<size_t>(out_end - out), static_cast<size_t>(end_ - p_)});
      std::memcpy(out, p_, n);
      out += n;
      p_ += n;
      stored_left_ -= n;
    }
    if (stored_left_ == 0) state_ = State::kHeader;
    return out;
  }

  // Decodes the block's symbols until its end or until the output is full.
  uint8_t *Huffman(uint8_t *out, uint8_t *const out_end) {
    uint8_t *const base = buf_.data();
    while (out < out_end && state_ == State::kHuffman && pending_len_ == 0) {
      if (end_ - p_ >= kInMargin && out_end - out >= kOutMargin) {
        out = Fast(out, out_end);
        continue;
      }
      Need(15);
      uint32_t e = Lookup(lit_, kLitBits, bits_);
      Drop(e & 0xFF);
      if (e & kLiteral) {
        *out++ = static_cast<uint8_t>(e >> 16);
        continue;
      }
      if (e & kEnd) {
        if (e >> 16) Damaged("damaged Deflate64 data (invalid length code)");
        state_ = State::kHeader;
        break;
      }
      const size_t len = (e >> 16) + Bits((e >> 8) & 31);
      Need(15);
      uint32_t d = Lookup(dist_, kDistBits, bits_);
      Drop(d & 0xFF);
      if (d & kEnd) Damaged("damaged Deflate64 data (invalid distance code)");
      const size_t dist = (d >> 16) + Bits((d >> 8) & 31);
      if (dist > static_cast<size_t>(out - base)) Damaged("damaged Deflate64 data (distance past the start)");
      pending_len_ = len;  // copied by the caller
      pending_dist_ = dist;
    }
    return out;
  }

  // The symbols while at least kInMargin bytes of input and kOutMargin of output are left.
  uint8_t *Fast(uint8_t *out, uint8_t *const out_end) {
    uint8_t *const base = buf_.data();
    FastBits in{bits_, count_, p_};
    const uint8_t *const in_limit = end_ - kInMargin;
    const uint32_t *const lit = lit_;
    const uint32_t *const dtab = dist_;
    const char *error = nullptr;
    while (in.p <= in_limit && out_end - out >= kOutMargin) {
      in.Refill();
      uint32_t e = Lookup(lit, kLitBits, in.bits);
      if (e & kLiteral) {
        in.Consume(e & 0xFF);
        *out++ = static_cast<uint8_t>(e >> 16);
        e = Lookup(lit, kLitBits, in.bits);
        if (e & kLiteral) {
          in.Consume(e & 0xFF);
          *out++ = static_cast<uint8_t>(e >> 16);
          e = Lookup(lit, kLitBits, in.bits);
          if (e & kLiteral) {
            in.Consume(e & 0xFF);
            *out++ = static_cast<uint8_t>(e >> 16);
            continue;
          }
        }
        in.Refill();  // adds bits above those the entry was looked up with
      }
      if (e & kEnd) {
        if (e >> 16) {
          error = "damaged Deflate64 data (invalid length code)";
          break;
        }
        in.Consume(e & 0xFF);
        state_ = State::kHeader;
        break;
      }
      in.Consume(e & 0xFF);
      unsigned extra = (e >> 8) & 31;
      const size_t len = (e >> 16) + static_cast<size_t>(LowBits(in.bits, extra));
      in.Consume(extra);
      in.Refill();
      uint32_t d = Lookup(dtab, kDistBits, in.bits);
      if (d & kEnd) {
        error = "damaged Deflate64 data (invalid distance code)";
        break;
      }
      in.Consume(d & 0xFF);
      extra = (d >> 8) & 31;
      const size_t dist = (d >> 16) + static_cast<size_t>(LowBits(in.bits, extra));
      in.Consume(extra);
      if (dist > static_cast<size_t>(out - base)) {
        error = "damaged Deflate64 data (distance past the start)";
        break;
      }
      if (len > static_cast<size_t>(out_end - out)) {
        pending_len_ = len;
        pending_dist_ = dist;
        break;
      }
      out = CopyMatch(out, dist, len);
    }
    // Back to the checked reader's form: nothing above count.
    bits_ = LowBits(in.bits, in.count);
    count_ = in.count;
    p_ = in.p;
    if (error) Damaged(error);
    return out;
  }

  Source &src_;
  std::vector<uint8_t> buf_;
  size_t wpos_ = 0;  // the end of the output in buf_
  const uint8_t *p_ = nullptr, *end_ = nullptr;
  bool eof_ = false;
  uint64_t bits_ = 0;
  unsigned count_ = 0, virtual_bits_ = 0;
  State state_ = State::kHeader;
  bool last_ = false, fixed_ = false, finished_ = false;
  size_t stored_left_ = 0, pending_len_ = 0, pending_dist_ = 0;
  uint32_t lit_[kLitTable];
  uint32_t dist_[kDistTable];
  uint32_t codelen_[1u << kLenBits];
};

}  // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder(Source &source) {
  return std::make_unique<Deflate64Decoder>(source);
}

}  // namespace unzeng
