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

}  // namespace
}  // namespace enginetest
