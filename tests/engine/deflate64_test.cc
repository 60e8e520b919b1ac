// Deflate64 entries (method 9): 7z's archives extract as they were; hand-made streams reach the
// lengths and distances 7z does not write (it stops at 257), and damaged ones end their entry
// with a data error, leaving nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

// The set's files, each extracted from 7z's archives and compared byte for byte.
TEST(EngineDeflate64, SevenZipArchivesExtract) {
  Scratch s;
  ASSERT_TRUE(qv::tool_archives::Make(s.dir.string(), "deflate64"));
  struct ToolCase {
    const char *zip;
    std::vector<std::string> files;
  };
  const ToolCase cases[] = {
      {"d64.zip", {"t/small.txt", "t/empty", "t/n.txt", "t/mixed.bin"}},
      // Decrypted in pieces: the decoder's input ends many times mid-stream.
      {"d64_aes.zip", {"t/mixed.bin"}},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.zip);
    fs::path dest;
    Recorder rec;
    EXPECT_GE(ExtractInto(s, tc.zip, dest, rec, "pw"), static_cast<int32_t>(tc.files.size()));
    EXPECT_TRUE(rec.Skips().empty());
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) ADD_FAILURE() << m.text;
    for (const std::string &f : tc.files) {
      std::string want = ReadFile(s.Path(f));
      EXPECT_TRUE(ReadFile(dest / f) == want) << f;
    }
  }
}

// Writes Deflate64 streams bit by bit and keeps the plain text they stand for.
class Writer {
 public:
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) Bit((v >> i) & 1);
  }
  // A Huffman code: first bit highest.
  void Code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Header(bool last, int type) {
    Put(last ? 1 : 0, 1);
    Put(static_cast<uint32_t>(type), 2);
  }
  // Fixed-code symbols.
  void Symbol(int s) {
    if (s < 144) Code(0x30 + s, 8);
    else if (s < 256) Code(0x190 + (s - 144), 9);
    else if (s < 280) Code(s - 256, 7);
    else Code(0xC0 + (s - 280), 8);
  }
  void Lit(char c) {
    Symbol(static_cast<unsigned char>(c));
    plain += c;
  }
  void End() { Symbol(256); }
  void Match(size_t len, size_t dist) {
    static const int kLenBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    int code = 28;  // 285: 3 and 16 extra bits
    for (int i = 27; i >= 0; --i) {
      int extra = i < 8 ? 0 : i / 4 - 1;
      if (len >= static_cast<size_t>(kLenBase[i]) && len < static_cast<size_t>(kLenBase[i] + (1 << extra))) {
        code = i;
        break;
      }
    }
    Symbol(257 + code);
    if (code == 28) Put(static_cast<uint32_t>(len - 3), 16);
    else if (code >= 8) Put(static_cast<uint32_t>(len - static_cast<size_t>(kLenBase[code])), code / 4 - 1);
    for (int c = 31; c >= 0; --c) {
      int extra = c < 4 ? 0 : c / 2 - 1;
      size_t base = c < 4 ? static_cast<size_t>(c) + 1 : (static_cast<size_t>(2 + (c & 1)) << extra) + 1;
      if (dist >= base) {
        Code(static_cast<uint32_t>(c), 5);
        Put(static_cast<uint32_t>(dist - base), extra);
        break;
      }
    }
    for (size_t i = 0; i < len; ++i) plain += dist <= plain.size() ? plain[plain.size() - dist] : '?';
  }
  void Stored(bool last, const std::string &data, uint16_t nlen_xor = 0xFFFF) {
    Header(last, 0);
    if (fill_ > 0) Put(0, 8 - fill_);
    Put(static_cast<uint32_t>(data.size()), 16);
    Put(static_cast<uint32_t>(data.size() ^ nlen_xor), 16);
    for (char c : data) Put(static_cast<unsigned char>(c), 8);
    plain += data;
  }
  // A dynamic block's header: code lengths written with a complete code-length code (13 of
  // length 4, 6 of length 5), each length as its own symbol unless `lens` holds a repeat symbol
  // (16, 17, 18: value and extra bits follow in the list).
  void Dynamic(bool last, unsigned nlit, unsigned ndist, const std::vector<int> &lens) {
    Header(last, 2);
    Put(nlit - 257, 5);
    Put(ndist - 1, 5);
    Put(19 - 4, 4);
    int cl_len[19];
    for (int s = 0; s < 19; ++s) cl_len[s] = s < 13 ? 4 : 5;
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int s : kOrder) Put(static_cast<uint32_t>(cl_len[s]), 3);
    // Canonical codes: symbols 0-12 take 0000-1100, symbols 13-18 take 11010-11111.
    auto code_of = [](int s) { return s < 13 ? s : 26 + (s - 13); };
    for (size_t i = 0; i < lens.size(); ++i) {
      int s = lens[i];
      Code(static_cast<uint32_t>(code_of(s)), cl_len[s]);
      if (s >= 16) Put(static_cast<uint32_t>(lens[++i]), s == 16 ? 2 : s == 17 ? 3 : 7);
    }
  }
  std::string Bytes() {
    std::string out = bytes_;
    if (fill_ > 0) out += static_cast<char>(acc_);
    return out;
  }
  std::string plain;

 private:
  void Bit(uint32_t b) {
    acc_ |= b << fill_;
    if (++fill_ == 8) {
      bytes_ += static_cast<char>(acc_);
      acc_ = 0;
      fill_ = 0;
    }
  }
  std::string bytes_;
  uint32_t acc_ = 0;
  int fill_ = 0;
};

struct StreamCase {
  const char *what;
  std::string data;
  std::string plain;       // what the entry holds (its CRC and, unless size is set, its size)
  uint64_t size;           // declared size; UINT64_MAX: plain's
  const char *error;       // nullptr: extracts; else a part of the report
};

// Lengths of a literal/length code over nlit symbols and one distance code, each as its own
// code-length symbol; the given symbols take the given lengths, the others none.
std::vector<int> Lengths(unsigned nlit, std::vector<std::pair<unsigned, int>> set, int dist_len) {
  std::vector<int> v(nlit, 0);
  for (auto [s, l] : set) v[s] = l;
  v.push_back(dist_len);
  return v;
}

TEST(EngineDeflate64, HandMadeStreams) {
  std::vector<StreamCase> cases;
  auto add = [&](const char *what, Writer &w, const char *error, uint64_t size = UINT64_MAX) {
    cases.push_back({what, w.Bytes(), w.plain, size, error});
  };
  {  // Across blocks: the longest length (code 285), the farthest distances (codes 30 and 31).
    Writer w;
    w.Header(false, 1);
    w.Lit('a');
    w.Match(65538, 1);
    w.Lit('b');
    w.Lit('c');
    w.End();
    w.Stored(false, "stored");
    w.Header(true, 1);
    w.Match(3, 65536);
    w.Match(300, 40000);
    w.Match(258, 65536);
    w.Match(65000, 50000);
    for (int i = 0; i < 4; ++i) w.Match(65538, 65536 - 7 * i);  // across output chunks
    w.Lit('z');
    w.End();
    ASSERT_GT(w.plain.size(), 300000u);
    add("long lengths, far distances", w, nullptr);
  }
  {  // One byte short of what the farthest distance needs.
    Writer w;
    w.Header(true, 1);
    w.Lit('a');
    w.Match(65534, 1);
    w.Match(3, 65536);
    w.End();
    add("distance past the start of a full window", w, "distance past the start");
  }
  {
    Writer w;
    w.Header(true, 1);
    w.Lit('a');
    w.Match(3, 2);
    w.End();
    add("distance past the start", w, "distance past the start");
  }
  {
    Writer w;
    w.Header(true, 1);
    w.Lit('a');
    w.Symbol(286);
    w.End();
    add("length code 286", w, "invalid length code");
  }
  {
    Writer w;
    w.Header(true, 1);
    w.Lit('a');
    w.Match(20, 1);
    w.End();
    add("output past the declared size", w, "past the declared size", 5);
  }
  {
    Writer w;  // the code-length code over-subscribed: 19 codes of length 1
    w.Header(true, 2);
    w.Put(0, 5);
    w.Put(0, 5);
    w.Put(15, 4);
    for (int i = 0; i < 19; ++i) w.Put(1, 3);
    add("over-subscribed code-length code", w, "code length code");
  }
  {
    Writer w;
    w.Dynamic(true, 257, 1, Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}, 1));
    add("over-subscribed literal/length code", w, "Huffman code");
  }
  {
    Writer w;
    w.Dynamic(true, 257, 1, Lengths(257, {{'a', 2}, {256, 2}}, 1));
    add("incomplete literal/length code", w, "Huffman code");
  }
  {
    Writer w;  // 257 literal/length and 1 distance lengths, the zeros repeated one too far
    std::vector<int> lens = {1, 18, 138 - 11, 18, 117 - 11, 1, 17, 0};
    w.Dynamic(true, 257, 1, lens);
    add("code lengths past the table", w, "past the table");
  }
  {
    Writer w;
    w.Dynamic(true, 257, 1, {16, 0});
    add("repeat before the first length", w, "repeat before");
  }
  {
    Writer w;
    w.Stored(true, "abcdef", 0xFFFE);
    add("stored length check", w, "stored block length");
  }
  {
    Writer w;  // every byte the entry declares, then no final block
    w.Header(false, 1);
    w.Lit('a');
    w.Lit('b');
    w.End();
    add("no final block", w, "ends early");
  }
  {
    Writer w;  // the final block's symbols, no end code
    w.Header(true, 1);
    w.Lit('a');
    w.Match(100, 1);
    add("no end code", w, "ends early");
  }
  {
    Writer w;
    w.Stored(true, "abcdef");
    std::string cut = w.Bytes().substr(0, 7);
    cases.push_back({"stored block cut short", cut, "abcdef", UINT64_MAX, "ends early"});
  }
  {
    Writer w;
    w.Header(true, 3);
    w.Put(0, 13);
    add("block type 3", w, "block type");
  }

  for (const StreamCase &sc : cases) {
    SCOPED_TRACE(sc.what);
    Scratch s;
    WriteFile(s.Path("dest/f.bin"), "old content");
    testzip::Entry e;
    e.name = "f.bin";
    e.method = 9;
    e.data = sc.data;
    e.plain = sc.plain;
    e.size = sc.size;
    WriteFile(s.Path("a.zip"), testzip::Build({e, File("g.txt", "fine")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(c, rec), sc.error ? 1 : 2);
    EXPECT_EQ(ReadFile(s.Path("dest/g.txt")), "fine");
    if (!sc.error) {
      EXPECT_TRUE(rec.Skips().empty());
      EXPECT_TRUE(ReadFile(s.Path("dest/f.bin")) == sc.plain);
      continue;
    }
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_DATA_ERROR});
    bool reported = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) reported |= m.text.find(sc.error) != std::string::npos;
    EXPECT_TRUE(reported) << "no report with \"" << sc.error << "\"";
    EXPECT_EQ(ReadFile(s.Path("dest/f.bin")), "old content");
    EXPECT_EQ(Tree(s.Path("dest")), (std::vector<std::string>{"f.bin", "g.txt"}));
  }
}

}  // namespace
}  // namespace enginetest
