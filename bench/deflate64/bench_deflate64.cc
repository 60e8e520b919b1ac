// The engine's Deflate64 decoder against zlib's inflate, one thread, on the same files: each
// file's Deflate64 stream from D64.ZIP through the decoder, its deflate stream from DEFL.ZIP
// through inflate (raw, 256 KiB output buffer, the decoder's chunk size), output discarded
// after it is checked once against ORIG_DIR. Then both archives in the engine's test mode
// (decode and CRC; deflate through the zlib back end).
// Usage: bench_deflate64 D64.ZIP DEFL.ZIP ORIG_DIR ROUNDS NAME...
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder.h"
#include "deflate64.h"
#include "unzeng.h"

namespace {

// Loads both archives whole, finds each named entry's compressed bytes by walking the ZIP
// directory, and decodes them from memory so that disk reads stay out of the per-file timings.
// Each file first passes an untimed check of both decoders against the original; a mismatch leaves
// it out of the timings and totals. Best then times the two decoders with no output kept, and the
// sums give the overall line. The last step hands the archive paths to the engine itself, so those
// times include its own archive handling.
std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ZIP fields are little-endian. The casts matter where char is signed: without them a byte of 0x80
// or more would extend its sign into the higher bits.
uint32_t U16(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t U32(const std::string &s, size_t at) { return U16(s, at) | (U16(s, at + 2) << 16); }

// The compressed bytes of entry `name`, found through the central directory.
std::string EntryData(const std::string &zip, const std::string &name, uint16_t *method) {
  // The end record sits at the tail of the archive, after any entry data, hence the search from
  // the back. Its offset 10 holds the entry count and offset 16 the start of the central
  // directory.
  size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) return {};
  size_t pos = U32(zip, end + 16);
  for (uint32_t n = U16(zip, end + 10); n > 0; --n) {
    uint32_t nlen = U16(zip, pos + 28), xlen = U16(zip, pos + 30), clen = U16(zip, pos + 32);
    if (zip.compare(pos + 46, nlen, name) == 0 && nlen == name.size()) {
      size_t local = U32(zip, pos + 42);
      *method = static_cast<uint16_t>(U16(zip, pos + 10));
      // The local header has its own name and extra lengths, and its extra field may differ from
      // the central one, so the data offset must use the local lengths. The compressed size comes
      // from the central directory, since a local header may leave it zero when a data descriptor
      // follows the data.
      size_t data = local + 30 + U16(zip, local + 26) + U16(zip, local + 28);
      return zip.substr(data, U32(zip, pos + 20));
    }
    pos += 46 + nlen + xlen + clen;
  }
  // A missing entry leaves *method untouched, so main's initial 0 makes its method check fail.
  return {};
}

// Hands out views into the string without copying, so the string must outlive this object and stay
// unchanged. Once everything has been handed out, Next returns an empty span.
class Memory : public unzeng::Source {
 public:
  explicit Memory(const std::string &s) : s_(s) {}
  unzeng::ByteSpan Next(size_t max) override {
    size_t n = std::min(max, s_.size() - pos_);
    unzeng::ByteSpan out{reinterpret_cast<const uint8_t *>(s_.data()) + pos_, n};
    pos_ += n;
    return out;
  }
  bool Whole() const override { return true; }

 private:
  const std::string &s_;
  size_t pos_ = 0;
};

// Decodes with the engine's decoder; the output is appended to keep when keep is given.
size_t Deflate64(const std::string &data, std::string *keep) {
  Memory src(data);
  auto dec = unzeng::MakeDeflate64Decoder(src);
  size_t total = 0;
  for (;;) {
    unzeng::ByteSpan out = dec->Next(unzeng::kChunkSize);
    if (out.size == 0) break;
    if (keep) keep->append(reinterpret_cast<const char *>(out.data), out.size);
    total += out.size;
  }
  return total;
}

size_t Inflate(const std::string &data, std::string *keep) {
  // Static, so the buffer is allocated on the first call only, which main makes during the untimed
  // check.
  static std::vector<uint8_t> buf(unzeng::kChunkSize);
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib header or checksum, which is how ZIP
  // stores it.
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  size_t total = 0;
  int rc = Z_OK;
  // Truncated input also ends the loop: once inflate can make no progress it returns Z_BUF_ERROR,
  // and the result is then 0, though keep may already hold partial output.
  while (rc == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    size_t n = buf.size() - z.avail_out;
    if (keep) keep->append(reinterpret_cast<const char *>(buf.data()), n);
    total += n;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? total : 0;
}

template <typename F>
double Best(int rounds, F f) {
  // The fastest round is the one least disturbed by other work on the machine. With rounds below 1
  // nothing runs and 1e30 is returned.
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

int32_t UNZENG_CALL Quiet(UnzEngCallbackRecord *r) {
  if ((r->ActionCode & 0x3F) == UNZENG_ACT_MESSAGE && r->Arg1 != 0) {
    std::fprintf(stderr, "engine: %s\n", r->Text.TextArea);
  }
  return 0;
}

int32_t TestArchive(const std::string &path) {
  UnzEngCommandRecord r{};
  // Zeroed fields carry meaning: SpecCount 0 selects every entry, and ThreadCount 0 lets the
  // engine choose its thread count, so these runs may use several threads, unlike the decoder
  // loops above.
  r.CallbackProc = Quiet;
  r.PasswordPtr = "";
  r.TestFlag = -1;
  r.ArchiveNamePtr = path.c_str();
  r.TailConstant = 7;
  return UnzEngExec(&r);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_deflate64 D64.ZIP DEFL.ZIP ORIG_DIR ROUNDS NAME...\n");
    return 2;
  }
  const std::string d64_zip = Slurp(argv[1]), defl_zip = Slurp(argv[2]);
  const int rounds = std::atoi(argv[4]);
  int status = 0;
  double d64_all = 0, zlib_all = 0;
  size_t bytes_all = 0;
  for (int i = 5; i < argc; ++i) {
    const std::string name = argv[i];
    uint16_t m64 = 0, m8 = 0;
    const std::string d64 = EntryData(d64_zip, name, &m64), defl = EntryData(defl_zip, name, &m8);
    const std::string orig = Slurp(std::string(argv[3]) + "/" + name);
    // ZIP method 9 is Deflate64 and 8 is deflate; a mix-up of the two archives stops here.
    if (m64 != 9 || m8 != 8) {
      std::fprintf(stderr, "%s: methods %u and %u, not 9 and 8\n", name.c_str(), m64, m8);
      return 1;
    }
    std::string a, b;
    Deflate64(d64, &a);
    Inflate(defl, &b);
    if (a != orig || b != orig) {
      std::fprintf(stderr, "%s: decoded data differs from the file\n", name.c_str());
      status = 1;
      continue;
    }
    // Volatile, so that the compiler must keep the decoded sizes and cannot drop the timed calls
    // as unused.
    volatile size_t sink = 0;
    double t64 = Best(rounds, [&] { sink = sink + Deflate64(d64, nullptr); });
    double tz = Best(rounds, [&] { sink = sink + Inflate(defl, nullptr); });
    const double mb = static_cast<double>(orig.size()) / 1e6;
    const double size = static_cast<double>(orig.size());
    // The last ratio is zlib's time over the engine decoder's, so above 1 the engine's decoder is
    // faster: 0.3 s against 0.2 s prints 1.50x.
    std::printf("%-10s %7.1f MB  Deflate64 %6.1f%% of it, ours %7.1f MB/s | deflate %6.1f%%, "
                "zlib inflate %7.1f MB/s | ours/zlib %.2fx\n",
                name.c_str(), mb, 100.0 * static_cast<double>(d64.size()) / size, mb / t64,
                100.0 * static_cast<double>(defl.size()) / size, mb / tz, tz / t64);
    d64_all += t64;
    zlib_all += tz;
    bytes_all += orig.size();
  }
  // Skipped when no file passed the check, as the time sums would be zero divisors.
  if (bytes_all > 0) {
    const double mb = static_cast<double>(bytes_all) / 1e6;
    std::printf("%-10s %7.1f MB  ours %7.1f MB/s, zlib inflate %7.1f MB/s | ours/zlib %.2fx\n", "all",
                mb, mb / d64_all, mb / zlib_all, zlib_all / d64_all);
  }
  // Through the engine's command record, test mode: archive reading, decoding, CRC.
  unzeng::SetInflateBackend(unzeng::InflateBackend::kZlib);
  // Both runs test the whole archive, while the MB/s figures divide by the bytes of the named
  // files that passed, so they hold only when the names cover every entry.
  double e64 = Best(rounds, [&] { TestArchive(argv[1]); });
  double e8 = Best(rounds, [&] { TestArchive(argv[2]); });
  const double mb = static_cast<double>(bytes_all) / 1e6;
  std::printf("engine test mode: Deflate64 archive %.3f s (%.1f MB/s), "
              "deflate archive through zlib %.3f s (%.1f MB/s) | %.2fx\n",
              e64, mb / e64, e8, mb / e8, e8 / e64);
  return status;
}
