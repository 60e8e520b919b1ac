// Input and output failing under a run: the archive cut short while it is read, a pipe named as
// the archive, a full disk. Each ends cleanly, with no temporary left behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "harness.h"

namespace enginetest {
namespace {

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
