// Hostile archives: nothing is written outside the destination, bombs and overruns stop their
// entry, failed entries leave neither a half-written file nor a damaged existing one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "harness.h"
#include "tool_archives.h"

namespace enginetest {
namespace {

testzip::Entry Link(const std::string &name, const std::string &target) {
  testzip::Entry e;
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
    WriteFile(s.Path("a.zip"), testzip::Build({File(pc.name, "bad"), File("ok.txt", "good")}));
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

// Archivers run on "." write a directory entry "./" for it: that is the destination, already
// there; nothing is made, nothing refused. A file of such a name is still refused.
TEST(EngineSafety, ADirectoryEntryForTheDestinationItselfIsPassedOver) {
  for (const char *name : {"./", ".\\", "././"}) {
    SCOPED_TRACE(name);
    Scratch s;
    fs::create_directories(s.Path("dest"));
    testzip::Entry top = File(name, "");
    top.external = (040755u << 16) | 0x10;
    WriteFile(s.Path("a.zip"), testzip::Build({top, File("./ok.txt", "good")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(c, rec), 1);
    EXPECT_TRUE(rec.Skips().empty());
    EXPECT_EQ(Tree(s.dir), (std::vector<std::string>{"a.zip", "dest/", "dest/ok.txt"}));
  }
  Scratch s;
  fs::create_directories(s.Path("dest"));
  WriteFile(s.Path("a.zip"), testzip::Build({File(".", "bad"), File("ok.txt", "good")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  EXPECT_EQ(Exec(c, rec), 1);
  EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_UNSAFE_PATH});
}

TEST(EngineSafety, LinksOnlyWhenTheyStayInside) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  WriteFile(s.Path("a.zip"), testzip::Build({File("d/target.txt", "t"), Link("d/in", "target.txt"),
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
  WriteFile(s.Path("a.zip"), testzip::Build({File("pre/victim", "overwritten"), File("pre/new", "x"),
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
  WriteFile(t.Path("a.zip"), testzip::Build({File("f", "new")}));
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

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A local header that names another file, another method or other sizes than the central
// header: the entry is skipped as damaged, the others extract. What writers really do (a data
// descriptor with zero local sizes, zip64 size marks with the sizes in the local extra, a
// backslash for a slash) is no disagreement.
struct LocalCase {
  const char *what;
  testzip::Entry entry;
  bool skipped;
};

TEST(EngineSafety, LocalHeadersThatDisagreeSkipTheirEntry) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  testzip::Entry deflated;
  deflated.name = "d/f.txt";
  deflated.method = 8;
  deflated.plain = text;
  deflated.data = Deflate(text);
  const uint64_t comp = deflated.data.size();
  auto with = [&](auto change) {
    testzip::Entry e = deflated;
    change(e);
    return e;
  };
  const LocalCase cases[] = {
      {"another name", with([](testzip::Entry &e) { e.local_name = "d/g.txt"; }), true},
      {"a longer name", with([](testzip::Entry &e) { e.local_name = "d/f.txt.exe"; }), true},
      {"another method", with([](testzip::Entry &e) { e.local_method = 0; }), true},
      {"another compressed size", with([&](testzip::Entry &e) { e.local_comp = static_cast<int64_t>(comp) - 1; }), true},
      {"another size", with([&](testzip::Entry &e) { e.local_size = static_cast<int64_t>(text.size()) + 1; }), true},
      {"zero sizes without a descriptor", with([](testzip::Entry &e) { e.local_comp = e.local_size = 0; }), true},
      {"zip64 extra with another size", with([&](testzip::Entry &e) {
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(text.size() + 7, 8) + Le(comp, 8);
       }), true},
      {"same headers", deflated, false},
      {"descriptor, zero crc and sizes", with([](testzip::Entry &e) {
         e.flags = 8;
         e.local_crc = e.local_comp = e.local_size = 0;
       }), false},
      {"zip64 extra with the sizes", with([&](testzip::Entry &e) {
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(text.size(), 8) + Le(comp, 8);
       }), false},
      {"descriptor, zip64 extra of zeros", with([](testzip::Entry &e) {
         e.flags = 8;
         e.local_crc = 0;
         e.local_comp = e.local_size = 0xFFFFFFFF;
         e.local_extra = Le(1, 2) + Le(16, 2) + Le(0, 8) + Le(0, 8);
       }), false},
      {"backslash for slash", with([](testzip::Entry &e) { e.local_name = "d\\f.txt"; }), false},
  };
  for (const LocalCase &lc : cases) {
    SCOPED_TRACE(lc.what);
    Scratch s;
    fs::create_directories(s.Path("dest"));
    WriteFile(s.Path("a.zip"), testzip::Build({File("first.txt", "one"), lc.entry, File("last.txt", "three")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(c, rec), lc.skipped ? 2 : 3);
    EXPECT_EQ(ReadFile(s.Path("dest/first.txt")), "one");
    EXPECT_EQ(ReadFile(s.Path("dest/last.txt")), "three");
    if (!lc.skipped) {
      EXPECT_TRUE(rec.Skips().empty());
      EXPECT_EQ(ReadFile(s.Path("dest/d/f.txt")), text);
      continue;
    }
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_DATA_ERROR});
    ASSERT_EQ(rec.Of(UNZENG_ACT_SKIPPED).size(), 1u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_SKIPPED)[0].arg1, UNZENG_ERR_DATA);
    EXPECT_EQ(rec.Of(UNZENG_ACT_SKIPPED)[0].text, "d/f.txt");
    bool reported = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
      reported |= m.arg1 == UNZENG_ERR_DATA && m.text.find("Local header disagrees") != std::string::npos &&
                  m.text.find("d/f.txt") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    // Nothing of the entry reached the destination, not even its directory.
    EXPECT_EQ(Tree(s.Path("dest")), (std::vector<std::string>{"first.txt", "last.txt"}));
  }
}

// Archives the tools write to a pipe (data descriptors, zero local sizes, zip64 local extras of
// zeros) and zip's forced zip64 (size marks, the sizes in the local extra) extract whole.
TEST(EngineSafety, StreamedAndZip64ArchivesFromToolsExtract) {
  Scratch s;
  ASSERT_TRUE(qv::tool_archives::Make(s.dir.string(), "streamed"));
  struct ToolCase {
    const char *zip;
    std::vector<std::pair<std::string, std::string>> files;  // entry, file with its content
  };
  const ToolCase cases[] = {
      {"zip_pipe.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"zip_stdin.zip", {{"-", "stdin.txt"}}},
      {"zip64.zip", {{"a.txt", "a.txt"}, {"n.txt", "n.txt"}}},
      {"python_pipe.zip", {{"p.txt", "p.txt"}, {"z64.txt", "z64.txt"}}},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.zip);
    fs::path dest;
    Recorder rec;
    EXPECT_EQ(ExtractInto(s, tc.zip, dest, rec), static_cast<int32_t>(tc.files.size()));
    EXPECT_TRUE(rec.Skips().empty());
    for (const auto &[entry, file] : tc.files) {
      EXPECT_EQ(ReadFile(dest / entry), ReadFile(s.Path(file))) << entry;
    }
  }
}

#ifndef _WIN32  // another process cannot shrink an archive the Windows engine has open
// Pseudo-random bytes: they neither compress nor repeat.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The archive is cut short (by another process, here by the host's callback) in the middle of
// an entry's data: the entry ends with the truncation error, the entries after it are skipped,
// the process lives on, and no temporary file is left in the destination.
struct CutCase {
  const char *what;
  testzip::Entry entry;
  int cut_on;  // the callback action of the entry that cuts the file
};

TEST(EngineSafety, ArchiveCutShortWhileExtractingEndsItsEntry) {
  testzip::Entry stored = File("big", Noise(12u << 20));
  testzip::Entry streamed;  // deflated, larger than what is read in one piece
  streamed.name = "big";
  streamed.method = 8;
  streamed.plain = Noise(12u << 20);
  streamed.data = Deflate(streamed.plain);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i) + "\n";
  testzip::Entry whole;  // deflated and small: read and inflated in one piece
  whole.name = "big";
  whole.method = 8;
  whole.plain = text;
  whole.data = Deflate(text);
  const CutCase cases[] = {
      {"stored, cut while it streams", stored, UNZENG_ACT_ITEM_BYTES},
      {"deflated, cut while it streams", streamed, UNZENG_ACT_ITEM_BYTES},
      {"deflated whole, cut before it is read", whole, UNZENG_ACT_ITEM_START},
  };
  for (const CutCase &cc : cases) {
    SCOPED_TRACE(cc.what);
    Scratch s;
    fs::create_directories(s.Path("dest"));
    const std::string zip = testzip::Build({File("first", "one"), cc.entry, File("last", "three")});
    // The entry's data starts after the first entry and its own local header.
    const size_t data_start = (30 + 5 + 3) + 30 + 3;
    const fs::path archive = s.Path("a.zip");
    WriteFile(archive, zip);
    Recorder rec;
    bool in_big = false, cut = false;
    rec.extra = [&](UnzEngCallbackRecord &r) {
      int action = r.ActionCode & 0x3F;
      if (action == UNZENG_ACT_ITEM_START) in_big = rec.calls.back().text == "big";
      if (in_big && !cut && action == cc.cut_on) {
        fs::resize_file(archive, data_start + cc.entry.data.size() / 2);
        cut = true;
      }
    };
    Command c;
    c.archive = archive.string();
    c.dest = s.Path("dest").string();
    // Serial: decoded ahead, the entry would be read whole before the cut.
    c.threads = 1;
    EXPECT_EQ(Exec(c, rec), 1);
    EXPECT_TRUE(cut);
    EXPECT_EQ(rec.Skips(), (std::vector<int>{UNZENG_SKIP_DATA_ERROR, UNZENG_SKIP_DATA_ERROR}));
    bool reported = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
      reported |= m.arg1 == UNZENG_ERR_DATA && m.text.find("cut short") != std::string::npos &&
                  m.text.find("big") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    // Only the entry before the cut: no temporary of the cut one.
    EXPECT_EQ(Tree(s.Path("dest")), std::vector<std::string>{"first"});
  }
}

// A pipe named as the archive is refused at once, not waited on for a writer. The run is in a
// child process under an alarm, so that a wait ends the child instead of hanging the suite.
TEST(EngineSafety, APipeAsTheArchiveIsRefusedAtOnce) {
  Scratch s;
  const fs::path pipe = s.Path("pipe.zip");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        alarm(20);
        Recorder rec;
        Command c;
        c.archive = pipe.string();
        c.test = true;
        int32_t n = Exec(c, rec);
        bool refused = false;
        for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
          refused |= m.arg1 == UNZENG_ERR_ARCHIVE && m.text.find("not a regular file") != std::string::npos;
        }
        std::_Exit(n == UNZENG_BAD_ARCHIVE && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

#ifndef _WIN32  // a small file system of its own needs mount(2) and root
TEST(EngineSafety, FullDiskIsACleanError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  // A small entry written directly, and one large enough to be written behind the decoding,
  // whose disk fills with chunks in flight.
  const struct {
    const char *fs_size;
    size_t entry;
  } cases[] = {{"size=256k", 1u << 20}, {"size=4m", 9u << 20}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.fs_size);
    Scratch s;
    fs::create_directories(s.Path("small"));
    if (mount("tmpfs", s.Path("small").c_str(), "tmpfs", 0, k.fs_size) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    WriteFile(s.Path("small/existing"), "keep me");
    std::string big(k.entry, 'x');
    testzip::Entry e;
    e.name = "big";
    e.method = 8;
    e.plain = big;
    e.data = Deflate(big);
    WriteFile(s.Path("a.zip"), testzip::Build({File("first", "ok"), e, File("later", "never")}));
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
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_WRITE_ERROR});
    // Before the result, the host learns how many entries are in place: "first".
    auto ends = rec.Of(UNZENG_ACT_BATCH_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].arg1, 1);
  }
}
#endif

}  // namespace
}  // namespace enginetest
