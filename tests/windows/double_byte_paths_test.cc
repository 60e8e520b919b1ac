// Paths in the ANSI code page 932 on Windows (a Japanese system locale, as CTest runs it): a name
// whose last character is a double-byte character with trail byte 5C ("\x95\x5C", U+8868) is no
// delimiter to the layer's own path code, so a bitmap of that name is reduced and saved in its
// own folder, the folder of that name is listed, and the disk space of a path ending in it found.
#include "platform/win32/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_builder.h"
#include "library/library.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/path_strings.h"
#include "platform/temp_files.h"
#include "platform/win32/util.h"

namespace {

namespace pw = qv::platform::win32;

const std::string kHyou = "\x95\x5C";  // U+8868

class DoubleBytePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "needs a Japanese system locale (LC_ALL=ja_JP.UTF-8 under Wine)";
    char tmp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, tmp), 0u);
    root_ = std::string(tmp) + "qv_dbcs_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  }
  void TearDown() override {
    const std::string named = root_ + "\\" + kHyou;
    DeleteFileA((named + "\\inside.txt").c_str());
    RemoveDirectoryA(named.c_str());
    DeleteFileA(named.c_str());
    RemoveDirectoryA(root_.c_str());
  }
  std::string root_;
};

TEST_F(DoubleBytePaths, TheLayersPathHelpersCountCharacters) {
  EXPECT_EQ(pw::DirectoryOf("C:\\d\\" + kHyou), "C:\\d");
  EXPECT_EQ(pw::DirectoryOf(kHyou), ".");
  EXPECT_EQ(pw::DirectoryOf("C:\\" + kHyou + "\\x"), "C:\\" + kHyou);
  EXPECT_EQ(qv::platform::LastPathDelimiter("a/" + kHyou), 1u);
  EXPECT_EQ(qv::platform::NextPathDelimiter("\\\\" + kHyou + "\\s", 2), 4u);
}

TEST_F(DoubleBytePaths, TemporaryNamesInAFolderWhoseNameEndsInTrailByte5C) {
  const std::string dir = root_ + "\\" + kHyou;
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  std::string name;
  ASSERT_TRUE(qv::platform::CreateUniqueTempFile(dir, "qvt", name));
  EXPECT_EQ(name.rfind(dir + "\\", 0), 0u) << name;
  EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileA(name.c_str());
}

TEST_F(DoubleBytePaths, Color8SavesBesideAFileWhoseNameEndsInTrailByte5C) {
  qv::platform::testing::BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  std::vector<uint8_t> bytes = qv::platform::testing::BuildBmp(spec);
  const std::string path = root_ + "\\" + kHyou;  // no extension: the name ends in 5C
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
  qv::library::RunColor8(path);
  // The file is now an 8-bit bitmap, and nothing else appeared in the folder.
  h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  unsigned char header[30] = {};
  ReadFile(h, header, sizeof header, &n, nullptr);
  CloseHandle(h);
  EXPECT_EQ(header[28], 8);
  EXPECT_EQ(qv::platform::ListDirectory(root_), std::vector<std::string>{kHyou});
}

TEST_F(DoubleBytePaths, AFolderWhoseNameEndsInTrailByte5CIsListedAndMeasured) {
  const std::string dir = root_ + "\\" + kHyou;
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  HANDLE h = CreateFileA((dir + "\\inside.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(qv::platform::ListDirectory(dir), std::vector<std::string>{"inside.txt"});
  int64_t free_to_caller = -1, total = -1;
  EXPECT_TRUE(qv::platform::Drives().DiskSpace(dir, free_to_caller, total));
  EXPECT_GT(total, 0);
}

}  // namespace
