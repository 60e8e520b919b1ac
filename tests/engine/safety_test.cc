// Hostile archives: nothing is written outside the destination, bombs and overruns stop their
// entry, failed entries leave neither a half-written file nor a damaged existing one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

RawEntry Link(const std::string &name, const std::string &target) {
  RawEntry e;
  e.name = name;
  e.data = target;
  e.external = 0120777u << 16;
  return e;
}

struct PathCase {
  const char *name;
  int skip;
};

TEST(EngineSafety, UnsafeNamesAreRefusedAndTheRestGoesOn) {
  const PathCase cases[] = {
      {"../evil.txt", UNZENG_SKIP_UNSAFE_PATH},      {"/tmp/abs.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"\\abs.txt", UNZENG_SKIP_UNSAFE_PATH},        {"C:\\evil.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"c:evil.txt", UNZENG_SKIP_UNSAFE_PATH},       {"a/../../evil.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"a\\..\\..\\evil.txt", UNZENG_SKIP_UNSAFE_PATH}, {"a/..", UNZENG_SKIP_UNSAFE_PATH},
  };
  for (const PathCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    Scratch s;
    fs::create_directories(s.Path("dest/inner"));
    WriteFile(s.Path("a.zip"), BuildZip({File(pc.name, "bad"), File("ok.txt", "good")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest/inner").string();
    EXPECT_EQ(Exec(c, rec), 1);
    EXPECT_EQ(rec.Skips(), std::vector<int>{pc.skip});
    EXPECT_EQ(Tree(s.dir), (std::vector<std::string>{"a.zip", "dest/", "dest/inner/", "dest/inner/ok.txt"}));
    bool messaged = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) messaged |= m.arg1 == UNZENG_ERR_PATH;
    EXPECT_TRUE(messaged);
  }
}

TEST(EngineSafety, LinksOnlyWhenTheyStayInside) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  WriteFile(s.Path("a.zip"), BuildZip({File("d/target.txt", "t"), Link("d/in", "target.txt"),
                                       Link("d/up", "../d/target.txt"), Link("d/out", "../../x"),
                                       Link("abs", "/etc/passwd"), Link("d/sneaky", "e/../../.."),
                                       Link("d/far", "../../../x")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  EXPECT_EQ(Exec(c, rec), 3);
  EXPECT_EQ(rec.Skips(), (std::vector<int>{UNZENG_SKIP_UNSAFE_LINK, UNZENG_SKIP_UNSAFE_LINK,
                                           UNZENG_SKIP_UNSAFE_LINK, UNZENG_SKIP_UNSAFE_LINK}));
#ifdef _WIN32
  // Written as small files that hold their targets.
  EXPECT_EQ(ReadFile(s.Path("dest/d/in")), "target.txt");
  EXPECT_EQ(ReadFile(s.Path("dest/d/up")), "../d/target.txt");
#else
  EXPECT_EQ(fs::read_symlink(s.Path("dest/d/in")), "target.txt");
  EXPECT_EQ(ReadFile(s.Path("dest/d/up")), "t");
#endif
  EXPECT_EQ(Tree(s.Path("dest")), (std::vector<std::string>{"d/", "d/in", "d/target.txt", "d/up"}));
}

TEST(EngineSafety, NeverWritesThroughALinkLeadingOut) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  fs::create_directories(s.Path("outside"));
  WriteFile(s.Path("outside/victim"), "precious");
  // A link already in the destination, and one the archive itself plants before writing.
  fs::create_directory_symlink(s.Path("outside"), s.Path("dest/pre"));
  WriteFile(s.Path("a.zip"), BuildZip({File("pre/victim", "overwritten"), File("pre/new", "x"),
                                       Link("planted", "."), File("planted/../outside/new2", "x")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  Exec(c, rec);
  EXPECT_EQ(ReadFile(s.Path("outside/victim")), "precious");
  EXPECT_EQ(Tree(s.Path("outside")), std::vector<std::string>{"victim"});
  EXPECT_GE(rec.Skips().size(), 3u);
  // An existing link at a file's own place is replaced, not followed.
  Scratch t;
  fs::create_directories(t.Path("dest"));
  WriteFile(t.Path("victim"), "precious");
  fs::create_symlink(t.Path("victim"), t.Path("dest/f"));
  WriteFile(t.Path("a.zip"), BuildZip({File("f", "new")}));
  Recorder rec2;
  c.archive = t.Path("a.zip").string();
  c.dest = t.Path("dest").string();
  EXPECT_EQ(Exec(c, rec2), 1);
  EXPECT_EQ(ReadFile(t.Path("victim")), "precious");
  EXPECT_FALSE(fs::is_symlink(t.Path("dest/f")));
  EXPECT_EQ(ReadFile(t.Path("dest/f")), "new");
}

// Entries that stop with an error: the existing file keeps its content, no temporary is left.
struct BadEntryCase {
  const char *what;
  RawEntry entry;
  int skip;
};

TEST(EngineSafety, DamagedEntriesLeaveNothingBehind) {
  std::string plain(100000, 'z');
  RawEntry overrun;  // deflate data longer than the declared size
  overrun.name = "f.txt";
  overrun.method = 8;
  overrun.plain = plain;
  overrun.data = Deflate(plain);
  overrun.size = 1000;
  RawEntry shortfall = overrun;  // declared larger than the data
  shortfall.size = 200000;
  RawEntry garbled = overrun;
  garbled.size = UINT64_MAX;
  garbled.data[garbled.data.size() / 2] ^= 0x55;
  garbled.data.resize(garbled.data.size() - 3);
  RawEntry badcrc = File("f.txt", "content");
  badcrc.auto_crc = false;
  badcrc.crc = 1234;
  RawEntry method = File("f.txt", "content");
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
    WriteFile(s.Path("a.zip"), BuildZip({bc.entry, File("g.txt", "fine")}));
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
  RawEntry badcrc = File("f.txt", "content");
  badcrc.auto_crc = false;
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
    WriteFile(s.Path("a.zip"), BuildZip({badcrc, File("g.txt", "fine")}));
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
  RawEntry first;
  first.name = "0";
  first.method = 8;
  first.plain = plain;
  first.data = Deflate(plain);
  std::vector<RawEntry> entries{first};
  for (int i = 1; i < 5; ++i) {
    RawEntry again = first;
    again.name = std::to_string(i);
    again.offset_override = 0;
    entries.push_back(again);
  }
  Scratch s;
  WriteFile(s.Path("bomb.zip"), BuildZip(entries));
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

#ifndef _WIN32  // a small file system of its own needs mount(2) and root
TEST(EngineSafety, FullDiskIsACleanError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  Scratch s;
  fs::create_directories(s.Path("small"));
  if (mount("tmpfs", s.Path("small").c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  WriteFile(s.Path("small/existing"), "keep me");
  std::string big(1 << 20, 'x');
  RawEntry e;
  e.name = "big";
  e.method = 8;
  e.plain = big;
  e.data = Deflate(big);
  WriteFile(s.Path("a.zip"), BuildZip({File("first", "ok"), e, File("later", "never")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("small").string();
  int32_t n = Exec(c, rec);
  auto tree = Tree(s.Path("small"));
  umount(s.Path("small").c_str());
  EXPECT_EQ(n, UNZENG_DISK_FULL);
  EXPECT_EQ(tree, (std::vector<std::string>{"existing", "first"}));
  bool reported = false;
  for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) reported |= m.arg1 == UNZENG_ERR_DISK_FULL;
  EXPECT_TRUE(reported);
  // Before the result, the host learns how many entries are in place: "first".
  auto ends = rec.Of(UNZENG_ACT_BATCH_END);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].arg1, 1);
}
#endif

}  // namespace
}  // namespace enginetest
