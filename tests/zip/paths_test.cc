// File and path utilities: delimiter handling by character unit (UTF-8 and code page 932),
// joining, directory creation, deletion to the trash or for good, drive types and seeking.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "zip/archive/paths.h"

namespace qv::zip {
namespace {

using platform::kCodePageShiftJis;
using platform::kCodePageUtf8;
using platform::ScopedAnsiCodePage;

struct TrailingRow {
  int code_page;
  std::string path;
  bool wanted;
  std::string expected;
};

TEST(PathsTest, SetTrailingDelimiter) {
  const TrailingRow rows[] = {
      {kCodePageUtf8, "C:/temp", true, "C:/temp/"},
      {kCodePageUtf8, "C:\\temp\\", false, "C:\\temp"},
      {kCodePageUtf8, "C:\\temp\\", true, "C:\\temp\\"},
      {kCodePageUtf8, "", true, "\\"},
      {kCodePageUtf8, "", false, ""},
      {kCodePageUtf8, "C:\\a/b", true, "C:\\a/b/"},       // the last delimiter used is appended
      {kCodePageUtf8, "dir", true, "dir\\"},
      {kCodePageUtf8, "a\\\\", false, "a\\"},              // a doubled delimiter loses one
      {kCodePageUtf8, "\xe8\xa1\xa8", true, "\xe8\xa1\xa8\\"},
      {kCodePageUtf8, "x\\\xe8\\", false, "x\\\xe8"},      // a malformed lead byte is no unit
      {kCodePageShiftJis, "C:\\\x95\x5c", false, "C:\\\x95\x5c"},  // trail byte 5C: no delimiter
      {kCodePageShiftJis, "C:\\\x95\x5c", true, "C:\\\x95\x5c\\"},
      {kCodePageShiftJis, "C:\\\x95\x5c\\", false, "C:\\\x95\x5c"},
      {kCodePageShiftJis, "\x95\x5c/x", true, "\x95\x5c/x/"},  // 5C inside a unit is not "seen"
  };
  for (const TrailingRow &r : rows) {
    ScopedAnsiCodePage cp(r.code_page);
    EXPECT_EQ(SetTrailingDelimiter(r.path, r.wanted), r.expected) << r.code_page << " " << r.path;
  }
}

TEST(PathsTest, ConvertSlashesSkipsDoubleByteUnits) {
  {
    ScopedAnsiCodePage cp(kCodePageShiftJis);
    EXPECT_EQ(ConvertSlashes("a\\\x95\x5c\\b", true), "a/\x95\x5c/b");
    EXPECT_EQ(ConvertSlashes("a/\x95/", false), "a\\\x95/");  // the lead byte takes the slash
    EXPECT_EQ(ConvertSlashes("a/\x95", false), "a\\\x95");
  }
  EXPECT_EQ(ConvertSlashes("a\\\xe8\xa1\xa8\\b", true), "a/\xe8\xa1\xa8/b");
  EXPECT_EQ(ConvertSlashes("//x", false), "\\\\x");
  EXPECT_EQ(ConvertSlashes("", true), "");
}

TEST(PathsTest, JoinPath) {
  const std::tuple<const char *, const char *, const char *> rows[] = {
      {"C:", "x.dll", "C:x.dll"},
      {"C:\\dir\\", "\\x.dll", "C:\\dir\\x.dll"},
      {"C:\\dir", "x.dll", "C:\\dir\\x.dll"},
      {"C:\\dir\\", "x.dll", "C:\\dir\\x.dll"},
      {"C:\\dir", "\\x.dll", "C:\\dir\\x.dll"},
      {"", "x.dll", "x.dll"},
      {"C:\\dir", "", "C:\\dir"},
      {"/opt/lib/", "x.so", "/opt/lib/\\x.so"},  // only backslashes count
      {"C:\\\\", "\\x", "C:\\\\x"},
  };
  for (const auto &[dir, name, out] : rows) EXPECT_EQ(JoinPath(dir, name), out) << dir << " + " << name;
  ScopedAnsiCodePage cp(kCodePageShiftJis);
  EXPECT_EQ(JoinPath("C:\\\x95\x5c", "x"), "C:\\\x95\x5c\\x");  // the 5C trail byte is no delimiter
}

class PathsFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::testing::TempDir() + "qv_paths_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  static bool Exists(const std::string &p) { return ::access(p.c_str(), F_OK) == 0; }
  void Touch(const std::string &p) { std::ofstream(p) << "data"; }

  std::string root_;
};

TEST_F(PathsFsTest, MakeDirPathAndIsDirectory) {
  EXPECT_TRUE(IsDirectory(""));
  EXPECT_TRUE(MakeDirPath(""));
  ASSERT_EQ(::mkdir((root_ + "/a").c_str(), 0700), 0);
  EXPECT_TRUE(MakeDirPath(root_ + "\\a\\b\\c\\"));
  EXPECT_TRUE(IsDirectory(root_ + "/a/b/c"));
  EXPECT_TRUE(MakeDirPath(root_ + "/x//y\\\\"));  // doubled delimiters
  EXPECT_TRUE(IsDirectory(root_ + "/x/y"));
  Touch(root_ + "/file");
  EXPECT_FALSE(IsDirectory(root_ + "/file"));
  EXPECT_FALSE(MakeDirPath(root_ + "/file/sub"));
  EXPECT_FALSE(Exists(root_ + "/file/sub"));
  // A drive POSIX does not have is never turned into a relative directory.
  EXPECT_FALSE(MakeDirPath("Q:\\qv_never"));
  EXPECT_FALSE(Exists("Q:"));
  EXPECT_TRUE(MakeDirPath("Q:"));  // a bare drive counts as its own root, as the system has it
  // Many parts: no recursion to overflow.
  std::string deep = root_;
  for (int i = 0; i < 2000; ++i) deep += "\\d";
  EXPECT_FALSE(MakeDirPath(deep + std::string(200000, 'x')));  // the name is too long to create
  EXPECT_TRUE(IsDirectory(root_ + "/d/d/d"));  // the parents made before stay
}

TEST_F(PathsFsTest, RemoveFileToTrashOrForGood) {
  std::string data_home = root_ + "/data";
  const char *old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  EXPECT_EQ(RemoveFile(root_ + "/missing", false), -1);
  EXPECT_FALSE(Exists(data_home));  // the shell was not asked

  std::string name = root_ + "\\a b%.zip";
  for (int i = 0; i < 2; ++i) {
    Touch(root_ + "/a b%.zip");
    EXPECT_EQ(RemoveFile(name, false), 0);
    EXPECT_FALSE(Exists(root_ + "/a b%.zip"));
  }
  EXPECT_TRUE(Exists(data_home + "/Trash/files/a b%.zip"));
  EXPECT_TRUE(Exists(data_home + "/Trash/files/a b%.zip.2"));
  std::ifstream info(data_home + "/Trash/info/a b%.zip.trashinfo");
  std::string header, path;
  std::getline(info, header);
  std::getline(info, path);
  EXPECT_EQ(header, "[Trash Info]");
  const std::string tail = root_.substr(root_.rfind('/')) + "/a%20b%25.zip";  // the rest may be resolved
  EXPECT_TRUE(path.rfind("Path=/", 0) == 0 && path.ends_with(tail)) << path;

  Touch(root_ + "/final.zip");
  EXPECT_EQ(RemoveFile(root_ + "/final.zip", true), 0);
  EXPECT_FALSE(Exists(root_ + "/final.zip"));
  EXPECT_FALSE(Exists(data_home + "/Trash/files/final.zip"));

  // A name without a directory is taken in the current directory.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  Touch("here.zip");
  EXPECT_EQ(RemoveFile("here.zip", true), 0);
  EXPECT_FALSE(Exists("here.zip"));
  ASSERT_EQ(::chdir(cwd), 0);

  // Where no trash can be made the file is deleted for good.
  Touch(root_ + "/blocker");
  ::setenv("XDG_DATA_HOME", (root_ + "/blocker").c_str(), 1);
  Touch(root_ + "/gone.zip");
  EXPECT_EQ(RemoveFile(root_ + "/gone.zip", false), 0);
  EXPECT_FALSE(Exists(root_ + "/gone.zip"));

  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(PathsFsTest, SeekFileAndDriveTypes) {
  std::string file = root_ + "/seek";
  Touch(file);
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SeekFile(fd, 2, 0), 4);
  EXPECT_EQ(SeekFile(fd, 0, 5000000000LL), 5000000000LL);  // beyond 32 bits
  EXPECT_EQ(SeekFile(fd, 1, -4999999999LL), 1);
  EXPECT_EQ(SeekFile(fd, 1, -2), -1);
  EXPECT_EQ(SeekFile(fd, 7, 0), -1);
  ::close(fd);
  EXPECT_EQ(SeekFile(-1, 0, 0), -1);

  EXPECT_TRUE(IsFixedDrive("/"));
  EXPECT_TRUE(IsFixedDrive("\\"));
  EXPECT_FALSE(IsFixedDrive("C:\\"));
  platform::RemovableDriveStandIn drive('A');
  platform::ScopedDriveLayer scope(&drive);
  EXPECT_FALSE(IsFixedDrive("A:\\"));
  EXPECT_TRUE(IsFixedDrive("/"));
}

}  // namespace
}  // namespace qv::zip
