// Names and links from a hostile archive: nothing is written outside the destination, not
// through an unsafe name, a link leading out, or a link already planted in the destination.
#include <gtest/gtest.h>

#include "harness.h"

namespace enginetest {
namespace {

// Builds a symlink entry: the link's target is the entry's data, and the high 16 bits of the
// external attributes hold the Unix mode, where 0120000 is the symlink type and 0777 its
// permissions.
testzip::Entry Link(const std::string &name, const std::string &target) {
  testzip::Entry e;
  e.name = name;
  e.data = target;
  e.external = 0120777u << 16;
  return e;
}

// One refused name and the skip reason the host must be told for it.
struct PathCase {
  const char *name;
  int skip;
};

TEST(EngineSafety, UnsafeNamesAreRefusedAndTheRestGoesOn) {
  // Both separators count on every platform, as do drive prefixes, with or without a slash after
  // the colon. "a/.." climbs no higher than the destination but resolves to the destination
  // itself, so no file can be written there.
  const PathCase cases[] = {
      {"../evil.txt", UNZENG_SKIP_UNSAFE_PATH},      {"/tmp/abs.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"\\abs.txt", UNZENG_SKIP_UNSAFE_PATH},        {"C:\\evil.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"c:evil.txt", UNZENG_SKIP_UNSAFE_PATH},       {"a/../../evil.txt", UNZENG_SKIP_UNSAFE_PATH},
      {"a\\..\\..\\evil.txt", UNZENG_SKIP_UNSAFE_PATH}, {"a/..", UNZENG_SKIP_UNSAFE_PATH},
  };
  for (const PathCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    Scratch s;
    // The destination lies two levels down so that an escape stays visible: "a/../../evil.txt"
    // would end up as dest/evil.txt, which the listing of the whole scratch directory below would
    // show.
    fs::create_directories(s.Path("dest/inner"));
    WriteFile(s.Path("a.zip"), testzip::Build({File(pc.name, "bad"), File("ok.txt", "good")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest/inner").string();
    // The result counts extracted entries, so 1 is ok.txt alone: the refused entry is not counted
    // and does not stop the run.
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
    // Marks the entry as a directory twice: Unix mode 040755 in the high half and the DOS
    // directory bit 0x10 in the low byte. ".\\" does not end in a slash, so these attributes
    // matter for it.
    top.external = (040755u << 16) | 0x10;
    WriteFile(s.Path("a.zip"), testzip::Build({top, File("./ok.txt", "good")}));
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    // Only ok.txt is counted; the passed-over directory entry adds neither to the result nor to
    // the skips.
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
  // Targets resolve from the link's own directory, d. "../d/target.txt" goes up to the destination
  // and back down, so it stays inside; "../../x" ends one level above it. "e/../../.." hides its
  // climb behind a first step down: d/e, d, the destination, then its parent.
  WriteFile(s.Path("a.zip"), testzip::Build({File("d/target.txt", "t"), Link("d/in", "target.txt"),
                                       Link("d/up", "../d/target.txt"), Link("d/out", "../../x"),
                                       Link("abs", "/etc/passwd"), Link("d/sneaky", "e/../../.."),
                                       Link("d/far", "../../../x")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  // The three are d/target.txt, d/in and d/up; the other four links give the four skips below.
  EXPECT_EQ(Exec(c, rec), 3);
  EXPECT_EQ(rec.Skips(), (std::vector<int>{UNZENG_SKIP_UNSAFE_LINK, UNZENG_SKIP_UNSAFE_LINK,
                                           UNZENG_SKIP_UNSAFE_LINK, UNZENG_SKIP_UNSAFE_LINK}));
#ifdef _WIN32
  // Written as small files that hold their targets.
  EXPECT_EQ(ReadFile(s.Path("dest/d/in")), "target.txt");
  EXPECT_EQ(ReadFile(s.Path("dest/d/up")), "../d/target.txt");
#else
  EXPECT_EQ(fs::read_symlink(s.Path("dest/d/in")), "target.txt");
  // Reading follows the link, so getting the target's content shows that the link also resolves on
  // disk.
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
  // The last name leads out only through the file system: "planted" points to the destination, so
  // ".." after it is the scratch directory and the path reaches the real outside/new2. Judged by
  // its text alone, it would seem to stay within the destination.
  WriteFile(s.Path("a.zip"), testzip::Build({File("pre/victim", "overwritten"), File("pre/new", "x"),
                                       Link("planted", "."), File("planted/../outside/new2", "x")}));
  Recorder rec;
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  // The result is left unchecked here; what counts is that the outside directory is unchanged.
  Exec(c, rec);
  EXPECT_EQ(ReadFile(s.Path("outside/victim")), "precious");
  EXPECT_EQ(Tree(s.Path("outside")), std::vector<std::string>{"victim"});
  // At least the three files must be skipped; whether the "planted" link is refused too is left
  // open.
  EXPECT_GE(rec.Skips().size(), 3u);
  // An existing link at a file's own place is replaced, not followed.
  Scratch t;
  fs::create_directories(t.Path("dest"));
  WriteFile(t.Path("victim"), "precious");
  fs::create_symlink(t.Path("victim"), t.Path("dest/f"));
  WriteFile(t.Path("a.zip"), testzip::Build({File("f", "new")}));
  // A fresh recorder keeps the first run's calls out of this one, while the command is reused with
  // both of its paths replaced.
  Recorder rec2;
  c.archive = t.Path("a.zip").string();
  c.dest = t.Path("dest").string();
  EXPECT_EQ(Exec(c, rec2), 1);
  EXPECT_EQ(ReadFile(t.Path("victim")), "precious");
  // Together with the untouched victim, this shows the link itself gave way to a regular file.
  EXPECT_FALSE(fs::is_symlink(t.Path("dest/f")));
  EXPECT_EQ(ReadFile(t.Path("dest/f")), "new");
}

}  // namespace
}  // namespace enginetest
