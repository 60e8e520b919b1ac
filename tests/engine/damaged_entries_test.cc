// Damaged entries and bombs: an entry that fails stops alone and leaves neither a half-written
// file nor a damaged existing one; overlapping entries are refused; truncated and garbled
// archives end cleanly.
#include <gtest/gtest.h>

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

// Entries that stop with an error: the existing file keeps its content, no temporary is left.
struct BadEntryCase {
  const char *what;
  testzip::Entry entry;
  int skip;
};

TEST(EngineSafety, DamagedEntriesLeaveNothingBehind) {
  std::string plain(100000, 'z');
  testzip::Entry overrun;  // deflate data longer than the declared size
  overrun.name = "f.txt";
  overrun.method = 8;
  overrun.plain = plain;
  overrun.data = Deflate(plain);
  overrun.size = 1000;
  testzip::Entry shortfall = overrun;  // declared larger than the data
  shortfall.size = 200000;
  testzip::Entry garbled = overrun;
  garbled.size = UINT64_MAX;
  garbled.data[garbled.data.size() / 2] ^= 0x55;
  garbled.data.resize(garbled.data.size() - 3);
  testzip::Entry badcrc = File("f.txt", "content");
  badcrc.crc = 1234;
  testzip::Entry method = File("f.txt", "content");
  method.method = 98;  // PPMd: not supported
  const BadEntryCase cases[] = {
      {"overrun", overrun, UNZENG_SKIP_DATA_ERROR},
      {"shortfall", shortfall, UNZENG_SKIP_DATA_ERROR},
      {"garbled", garbled, UNZENG_SKIP_DATA_ERROR},
      {"crc discarded", badcrc, UNZENG_SKIP_CRC_DISCARDED},
      {"method", method, UNZENG_SKIP_UNKNOWN_METHOD},
  };
  for (const BadEntryCase &bc : cases) {
    SCOPED_TRACE(bc.what);
    Scratch s;
    WriteFile(s.Path("dest/f.txt"), "old content");
    WriteFile(s.Path("a.zip"), testzip::Build({bc.entry, File("g.txt", "fine")}));
    Recorder rec;
    rec.crc_answer = 0;  // discard
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(c, rec), 1);
    EXPECT_EQ(rec.Skips(), std::vector<int>{bc.skip});
    EXPECT_EQ(ReadFile(s.Path("dest/f.txt")), "old content");
    EXPECT_EQ(Tree(s.Path("dest")), (std::vector<std::string>{"f.txt", "g.txt"}));
  }
}

// A CRC failure: only a host that asks for the damaged output gets it; otherwise a file at the
// entry's place stays as it was and the entry counts as failed.
struct ChecksumCase {
  const char *what;
  bool no_callback;
  int answer;     // action 9's answer
  bool existing;  // a file is at the entry's place
  bool kept;      // the damaged output is there afterwards
};

TEST(EngineSafety, ChecksumFailureNeverReplacesAFileUnlessTheHostAsks) {
  testzip::Entry badcrc = File("f.txt", "content");
  badcrc.crc = 1234;
  const ChecksumCase cases[] = {
      {"no callback, existing", true, 0, true, false},
      {"no callback, new", true, 0, false, false},
      {"no handler, existing", false, 2, true, false},
      {"no handler, new", false, 2, false, false},
      {"discard, existing", false, 0, true, false},
      {"unknown answer, existing", false, 7, true, false},
      {"keep, existing", false, 1, true, true},
      {"keep, new", false, 1, false, true},
  };
  for (const ChecksumCase &cc : cases) {
    SCOPED_TRACE(cc.what);
    Scratch s;
    WriteFile(s.Path("a.zip"), testzip::Build({badcrc, File("g.txt", "fine")}));
    fs::create_directories(s.Path("dest"));
    if (cc.existing) WriteFile(s.Path("dest/f.txt"), "old content");
    Recorder rec;
    rec.crc_answer = cc.answer;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    c.no_callback = cc.no_callback;
    EXPECT_EQ(Exec(c, rec), cc.kept ? 2 : 1);
    if (cc.kept) {
      EXPECT_EQ(ReadFile(s.Path("dest/f.txt")), "content");
    } else if (cc.existing) {
      EXPECT_EQ(ReadFile(s.Path("dest/f.txt")), "old content");
    }
    std::vector<std::string> tree{"g.txt"};
    if (cc.kept || cc.existing) tree.insert(tree.begin(), "f.txt");
    EXPECT_EQ(Tree(s.Path("dest")), tree);  // no temporary left either
    if (cc.no_callback) continue;
    ASSERT_EQ(rec.Of(UNZENG_ACT_CRC_ERROR).size(), 1u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_CRC_ERROR)[0].arg1, static_cast<int32_t>(Crc("content")));
    EXPECT_EQ(rec.Of(UNZENG_ACT_CRC_ERROR)[0].arg2, 1234u);
    EXPECT_EQ(rec.Skips(), cc.kept ? std::vector<int>{} : std::vector<int>{UNZENG_SKIP_CRC_DISCARDED});
    std::string reported;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
      if (m.arg1 == UNZENG_ERR_CRC) reported += m.text;
    }
    EXPECT_EQ(reported.empty(), cc.kept) << reported;
    EXPECT_EQ(reported.find("password"), std::string::npos) << reported;  // not encrypted
  }
}

TEST(EngineSafety, OverlappingEntriesAreRefused) {
  // Several directory entries share one deflate stream: a small file becomes a huge output.
  std::string plain(1 << 20, 'A');
  testzip::Entry first;
  first.name = "0";
  first.method = 8;
  first.plain = plain;
  first.data = Deflate(plain);
  std::vector<testzip::Entry> entries{first};
  for (int i = 1; i < 5; ++i) {
    testzip::Entry again = first;
    again.name = std::to_string(i);
    again.offset_override = 0;
    entries.push_back(again);
  }
  Scratch s;
  WriteFile(s.Path("bomb.zip"), testzip::Build(entries));
  Recorder rec;
  Command c;
  c.archive = s.Path("bomb.zip").string();
  c.dest = s.dir.string();
  c.dir_names = true;
  EXPECT_EQ(Exec(c, rec), 1);
  EXPECT_EQ(rec.Skips(), std::vector<int>(4, UNZENG_SKIP_DATA_ERROR));
}

TEST(EngineSafety, TruncatedAndGarbledArchivesEndCleanly) {
  Scratch s;
  // zip's good.zip of src/a.txt (50000 times "q") and src/b.txt ("bbb").
  ASSERT_TRUE(qv::tool_archives::Make(s.dir.string(), "two_files"));
  ASSERT_EQ(ReadFile(s.Path("src/a.txt")), std::string(50000, 'q'));
  std::string good = ReadFile(s.Path("good.zip"));
  // Every cut and a byte flip at every 97th offset: a clean result, never a crash, and only
  // whole, checked files in the destination.
  for (size_t cut = 0; cut < good.size(); cut += 61) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
    Recorder rec;
    Command c;
    c.input = &bytes;
    c.test = true;
    int32_t n = Exec(c, rec);
    EXPECT_TRUE(n == UNZENG_BAD_ARCHIVE || (n >= 0 && n <= 2)) << cut << " " << n;
  }
  for (size_t at = 0; at < good.size(); at += 97) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    Scratch out;
    WriteFile(out.Path("bad.zip"), bad);
    fs::create_directories(out.Path("d"));
    Recorder rec;
    rec.crc_answer = 0;
    Command c;
    c.archive = out.Path("bad.zip").string();
    c.dest = out.Path("d").string();
    int32_t n = Exec(c, rec);
    EXPECT_TRUE(n == UNZENG_BAD_ARCHIVE || (n >= 0 && n <= 2)) << at << " " << n;
    for (const std::string &f : Tree(out.Path("d"))) {
      EXPECT_TRUE(f == "a.txt" || f == "b.txt") << f;
      if (f == "a.txt") {
        EXPECT_EQ(ReadFile(out.Path("d/a.txt")), std::string(50000, 'q'));
      }
    }
  }
}

}  // namespace
}  // namespace enginetest
