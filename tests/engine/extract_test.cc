// Extraction of archives made by real tools: contents, names, directories, times, modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.h"

namespace enginetest {
namespace {


TEST(EngineExtract, VersionsAndBadRecords) {
  EXPECT_EQ(GetUnzEngVersion(), 178);
  EXPECT_EQ(GetUnzEngPrivVersion(), UNZENG_PRIV_VERSION);
  Recorder rec;
  Command c;  // no archive name
  EXPECT_EQ(Exec(c, rec), UNZENG_BAD_RECORD);
  EXPECT_EQ(UnzEngExec(nullptr), 0);  // abort request with nothing running
}

TEST(EngineExtract, ZipToolTreeStoredAndDeflated) {
  Scratch s;
  WriteFile(s.Path("src/a.txt"), std::string(10000, 'a') + "end");
  WriteFile(s.Path("src/sub/b.bin"), std::string("\x01\x02\x03", 3));
  WriteFile(s.Path("src/sub/deep/c.txt"), "hello world\n");
  WriteFile(s.Path("src/empty"), "");
  ASSERT_EQ(Shell(s.dir, "cd src && zip -r -q ../t.zip . && zip -q -0 -r ../s.zip ."), 0);
  for (const char *name : {"t.zip", "s.zip"}) {
    SCOPED_TRACE(name);
    Scratch out;
    Recorder rec;
    Command c;
    c.archive = s.Path(name).string();
    c.dest = out.dir.string();
    int32_t n = Exec(c, rec);
    EXPECT_EQ(n, 6);  // 4 files and 2 directories
    EXPECT_EQ(Tree(out.dir), (std::vector<std::string>{"a.txt", "empty", "sub/", "sub/b.bin", "sub/deep/",
                                                       "sub/deep/c.txt"}));
    EXPECT_EQ(ReadFile(out.Path("a.txt")), std::string(10000, 'a') + "end");
    EXPECT_EQ(ReadFile(out.Path("sub/deep/c.txt")), "hello world\n");
    EXPECT_TRUE(rec.Skips().empty());
    ASSERT_FALSE(rec.Of(UNZENG_ACT_BATCH_COUNT).empty());
    EXPECT_EQ(rec.Of(UNZENG_ACT_BATCH_COUNT)[0].arg2, 6u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_BATCH_END).size(), 1u);
  }
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

TEST(EngineExtract, NamesByFlagHostAndUnicodeExtra) {
  testzip::Entry dos = File("caf\x82.txt", "1");  // code page 437: e with acute
  dos.host = 0;
  dos.external = 0x20;
  testzip::Entry ntfs = File("\x81" "ber.txt", "2");  // u with diaeresis; OEM from NTFS hosts of 5.0
  ntfs.host = 11;
  ntfs.version = 50;
  ntfs.external = 0x20;
  testzip::Entry flagged = File("na\xc3\xafve.txt", "3");  // UTF-8 flagged, from a DOS host
  flagged.host = 0;
  flagged.flags = 1u << 11;
  testzip::Entry unix_raw = File("raw\x82.txt", "4");  // Unix host: bytes as stored
  testzip::Entry extra = File("old.txt", "5");
  std::string utf8 = "\xe2\x82\xacuro.txt";  // Unicode path extra with the stored name's CRC
  extra.extra = Le16(0x7075) + Le16(static_cast<uint16_t>(5 + utf8.size())) + std::string(1, '\x01') +
                Le32(Crc("old.txt")) + utf8;
  extra.local_extra = "";  // the Unicode path in the central header only
  testzip::Entry stale = File("stale.txt", "6");  // extra whose CRC does not match: ignored
  stale.extra = Le16(0x7075) + Le16(static_cast<uint16_t>(5 + 3)) + std::string(1, '\x01') + Le32(1) + "new";
  stale.local_extra = "";
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build({dos, ntfs, flagged, unix_raw, extra, stale}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("out").string();
  fs::create_directories(c.dest);
  EXPECT_EQ(Exec(c, rec), 6);
  EXPECT_EQ(Tree(s.Path("out")), (std::vector<std::string>{"caf\xc3\xa9.txt", "na\xc3\xafve.txt",
                                                          "raw\x82.txt", "stale.txt", "\xc3\xbc" "ber.txt",
                                                          "\xe2\x82\xacuro.txt"}));
}

TEST(EngineExtract, TimesAndPermissions) {
  Scratch s;
  WriteFile(s.Path("src/exec"), "#!/bin/sh\n");
  WriteFile(s.Path("src/setid"), "x");
  WriteFile(s.Path("src/plain"), "y");
  fs::permissions(s.Path("src/exec"), static_cast<fs::perms>(0750));
  ASSERT_EQ(chmod(s.Path("src/setid").c_str(), 06755), 0);
  ASSERT_EQ(Shell(s.Path("src"), "touch -d '2001-02-03 04:05:06 UTC' exec plain setid && zip -q ../t.zip exec setid plain"), 0);
  // An entry with only an MS-DOS time (2023-01-01 12:00, local time) from a DOS host.
  WriteFile(s.Path("d.zip"), testzip::Build({[] {
              testzip::Entry e = File("dos.txt", "z");
              e.host = 0;
              e.external = 0x01;  // read-only
              return e;
            }()}));
  Scratch out;
  Recorder rec;
  Command c;
  c.archive = s.Path("t.zip").string();
  c.dest = out.dir.string();
  EXPECT_EQ(Exec(c, rec), 3);
  c.archive = s.Path("d.zip").string();
  EXPECT_EQ(Exec(c, rec), 1);
  struct stat st;
  ASSERT_EQ(stat(out.Path("exec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtime, 981173106);  // the extended timestamp, exact
  ASSERT_EQ(stat(out.Path("setid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no set-id bits
  ASSERT_EQ(stat(out.Path("dos.txt").c_str(), &st), 0);
  std::tm tm{};
  tm.tm_year = 123;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, mktime(&tm));
  EXPECT_EQ(st.st_mode & 0222, 0u);  // MS-DOS read-only attribute
}

struct SpecCase {
  std::vector<std::string> specs;
  std::vector<std::string> expected;
};

TEST(EngineExtract, SpecMatching) {
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build({File("Readme.TXT", "1"), File("src/main.c", "2"), File("src/b.txt", "3"),
                                             File("x.txt", "4")}));
  const SpecCase cases[] = {
      {{}, {"Readme.TXT", "src/", "src/b.txt", "src/main.c", "x.txt"}},
      {{"*.txt"}, {"Readme.TXT", "src/", "src/b.txt", "x.txt"}},
      {{"SRC\\*"}, {"src/", "src/b.txt", "src/main.c"}},
      {{"?.txt"}, {"x.txt"}},
      {{"readme.txt", "src/main.?"}, {"Readme.TXT", "src/", "src/main.c"}},
      // Names without wildcards are looked up folded, as the matcher compares them.
      {{"SRC\\B.TXT", "x.txt", "src/main.c "}, {"src/", "src/b.txt", "x.txt"}},
      {{""}, {}},
      {{"nomatch"}, {}},
  };
  for (const SpecCase &sc : cases) {
    SCOPED_TRACE(sc.specs.empty() ? "(all)" : sc.specs[0]);
    Scratch out;
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = out.dir.string();
    c.specs = sc.specs;
    Exec(c, rec);
    EXPECT_EQ(Tree(out.dir), sc.expected);
  }
}

TEST(EngineExtract, FlatExtractionAndTestMode) {
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build({File("d/", ""), File("d/e/f.txt", "f"), File("g.txt", "g")}));
  Scratch out;
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = out.dir.string();
  c.dir_names = false;
  EXPECT_EQ(Exec(c, rec), 2);
  EXPECT_EQ(Tree(out.dir), (std::vector<std::string>{"f.txt", "g.txt"}));
  Scratch none;
  Recorder rec2;
  c.dest = none.dir.string();
  c.test = true;
  EXPECT_EQ(Exec(c, rec2), 3);
  EXPECT_TRUE(Tree(none.dir).empty());
  EXPECT_TRUE(rec2.Of(UNZENG_ACT_EXTRACT_NAME).empty());
}

TEST(EngineExtract, OverwriteFreshenUpdate) {
  Scratch s;
  // Entries dated 2023-01-01; "old" on disk is older, "new" is newer.
  WriteFile(s.Path("a.zip"), testzip::Build({File("old", "archive"), File("new", "archive"), File("absent", "archive")}));
  auto prepare = [&](const Scratch &out) {
    WriteFile(out.Path("old"), "disk");
    WriteFile(out.Path("new"), "disk");
    Shell(out.dir, "touch -d '2000-01-01' old && touch -d '2030-01-01' new");
  };
  struct Case {
    const char *what;
    bool overwrite, freshen, update;
    int answer;
    std::vector<std::string> archive_content;  // files that end with the archive's content
    size_t questions;
  } cases[] = {
      {"overwrite", true, false, false, 0, {"absent", "new", "old"}, 0},
      {"ask, answer no", false, false, false, 0, {"absent"}, 2},
      {"ask, answer yes", false, false, false, 1, {"absent", "new", "old"}, 2},
      {"freshen", true, true, false, 0, {"old"}, 0},
      {"update", true, false, true, 0, {"absent", "old"}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Scratch out;
    prepare(out);
    Recorder rec;
    rec.overwrite_answer = k.answer;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = out.dir.string();
    c.overwrite = k.overwrite;
    c.freshen = k.freshen;
    c.update = k.update;
    EXPECT_EQ(Exec(c, rec), static_cast<int32_t>(k.archive_content.size()));
    std::vector<std::string> got;
    for (const std::string &f : Tree(out.dir)) {
      if (ReadFile(out.Path(f)) == "archive") got.push_back(f);
    }
    EXPECT_EQ(got, k.archive_content);
    auto questions = rec.Of(UNZENG_ACT_OVERWRITE);
    EXPECT_EQ(questions.size(), k.questions);
    if (!questions.empty()) {
      EXPECT_EQ(questions[0].arg1, 0x10000);  // "old": index 0, older on disk
      EXPECT_EQ(questions[1].arg1, 1);        // "new": index 1, newer on disk
    }
  }
}

TEST(EngineExtract, MemoryModesAndPrefixedArchives) {
  std::string content(200000, 'm');
  testzip::Entry big = File("big.bin", "");
  big.method = 8;
  big.plain = content;
  big.data = Deflate(content);
  std::string zip = testzip::Build({File("first.txt", "first"), big});
  std::vector<uint8_t> bytes(zip.begin(), zip.end());
  {  // Input from memory, output to a block the host hands out (action 13).
    Recorder rec;
    Command c;
    c.input = &bytes;
    c.to_memory = true;
    c.specs = {"BIG.bin"};
    EXPECT_EQ(Exec(c, rec), 1);
    ASSERT_EQ(rec.Of(UNZENG_ACT_MEMORY_BLOCK).size(), 1u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_MEMORY_BLOCK)[0].arg2, content.size());
    EXPECT_TRUE(std::string(rec.memory.begin(), rec.memory.end()) == content);
  }
  {  // Output into the record's own block, which is large enough.
    Recorder rec;
    std::vector<uint8_t> block(5, 0);
    Command c;
    c.input = &bytes;
    c.to_memory = true;
    c.output = &block;
    EXPECT_EQ(Exec(c, rec), 1);
    EXPECT_EQ(std::string(block.begin(), block.end()), "first");
    EXPECT_TRUE(rec.Of(UNZENG_ACT_MEMORY_BLOCK).empty());
  }
  // A self-extractor stub in front, with and without adjusted offsets.
  for (bool adjusted : {true, false}) {
    SCOPED_TRACE(adjusted);
    Scratch s;
    WriteFile(s.Path("sfx.zip"), testzip::Build({.entries = {File("first.txt", "first"), big},
                                                       .prefix = std::string(4321, '\x90'),
                                                       .offsets_corrected = adjusted}));
    Recorder rec;
    Command c;
    c.archive = s.Path("sfx.zip").string();
    c.test = true;
    EXPECT_EQ(Exec(c, rec), 2);
    EXPECT_TRUE(rec.Skips().empty());
  }

  // The stored offset names another directory than the one that ends at the end record (of
  // the same size, naming other local headers): the one at the end is read, as the zip
  // component's directory reader reads it, never the other one's entries.
  {
    std::string two = testzip::Build({File("evil.sh", "evil content"), File("read.me", "benign readme")});
    const size_t end = two.size() - 22, header = 46 + 7;
    const size_t other = end - 2 * header;
    ASSERT_EQ(two.compare(other, 4, "PK\x01\x02"), 0);
    auto patch = [&two](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) two[at + i] = static_cast<char>(v >> (8 * i));
    };
    patch(end + 8, 1, 2);
    patch(end + 10, 1, 2);
    patch(end + 12, header, 4);
    patch(end + 16, static_cast<uint32_t>(other), 4);
    Scratch s;
    WriteFile(s.Path("two.zip"), two);
    Recorder rec;
    Command c;
    c.archive = s.Path("two.zip").string();
    c.dest = s.Path("out").string();
    fs::create_directories(c.dest);
    Exec(c, rec);
    const std::vector<std::string> none;
    EXPECT_EQ(Tree(c.dest), none);
    ASSERT_EQ(rec.Of(UNZENG_ACT_ITEM_START).size(), 1u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_ITEM_START)[0].text, "read.me");
  }
}

}  // namespace
}  // namespace enginetest
