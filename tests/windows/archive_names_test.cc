// Entry names on Windows, under a Japanese system locale (ANSI and OEM code page 932, as CTest
// runs it): a name rooted at a drive letter or a UNC root, however it is spelt and also as the
// host's answer, is refused and nothing is written outside the destination; names stored in code
// page 932 (where a trail byte may be "\") and UTF-8-flagged names extract under their own
// names, read back through the system's wide file API; the host's specs and the names it is
// told and answers with are in its code page. Through the engine and through the whole Unzip.
#include "platform/win32/system.h"  // <windows.h> without the macros that rename the layer's functions

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "library/library.h"
#include "platform/dialog.h"
#include "zip/component/zip_component.h"

namespace enginetest {
namespace {

// Code page 932 bytes of a few names: "\x95\x5C" (U+8868) and "\x83\x5C" (U+30BD) end in "\".
const std::string kHyou = "\x95\x5C";            // U+8868
const std::string kSo = "\x83\x5C";              // U+30BD
const std::string kHyouji = "\x95\x5C\x8E\xA6";  // U+8868 U+793A
const std::string kSofuto = "\x83\x5C\x83\x74\x83\x67";  // U+30BD U+30D5 U+30C8

class ArchiveNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetOEMCP(), 932u) << "needs a Japanese system locale (LC_ALL=ja_JP.UTF-8 under Wine)";
    ASSERT_EQ(GetACP(), 932u);
  }
};

std::wstring Wide(const std::string &s, UINT code_page) {
  int n = MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The files and directories under root as the system's wide file API lists them, relative,
// sorted, directories with a final "\".
void ListWide(const std::wstring &root, const std::wstring &rel, std::vector<std::wstring> &out) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((root + rel + L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(rel + name + L"\\");
      ListWide(root, rel + name + L"\\", out);
    } else {
      out.push_back(rel + name);
    }
  } while (FindNextFileW(h, &data));
  FindClose(h);
}
std::vector<std::wstring> WideTree(const fs::path &root) {
  std::vector<std::wstring> out;
  ListWide(root.wstring() + L"\\", L"", out);
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadWide(const std::wstring &path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(4096, '\0');
  DWORD n = 0;
  ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
  CloseHandle(h);
  out.resize(n);
  return out;
}

bool ExistsWide(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Where the system itself would put a file of that name, from the current directory.
std::wstring SystemPlace(const std::string &name) {
  std::wstring wide = Wide(name, CP_ACP);
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
  return n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : std::wstring();
}

testzip::Entry Stored(const std::string &name, const std::string &content, uint8_t host = 0, uint16_t flags = 0) {
  testzip::Entry e;
  e.name = name;
  e.data = content;
  e.host = host;
  e.flags = flags;
  e.external = 0;
  return e;
}

// Runs from dir as the current directory, so that a drive-relative name ("c:x") or a
// root-relative one ("\x") would land where the test looks.
class InDirectory {
 public:
  explicit InDirectory(const fs::path &dir) {
    GetCurrentDirectoryW(MAX_PATH, previous_);
    SetCurrentDirectoryW(dir.wstring().c_str());
  }
  ~InDirectory() { SetCurrentDirectoryW(previous_); }

 private:
  wchar_t previous_[MAX_PATH];
};

TEST_F(ArchiveNames, RootedNamesAreRefusedAndNothingLandsOutside) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  InDirectory here(s.dir);
  const std::string root = s.dir.string();  // "C:\users\...\unzeng-test-..."
  std::string slashed = root;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string drive = root.substr(0, 2);
  struct Case {
    std::string name;
    bool as_answer;  // the host's answer to the extraction name, not the stored name
  } cases[] = {
      {root + "\\outside.txt", false},
      {slashed + "/outside.txt", false},
      {drive + "outside.txt", false},  // drive-relative: the drive's current directory
      {"\\\\?\\" + root + "\\outside.txt", false},
      {"//?/" + slashed + "/outside.txt", false},
      {"\\\\.\\" + root + "\\outside.txt", false},
      {"\\\\server\\share\\outside.txt", false},
      {"//server/share/outside.txt", false},
      {"\\/server\\share/outside.txt", false},
      {"\\\\?\\UNC\\server\\share\\outside.txt", false},
      {root + "\\outside.txt", true},
      {drive + "outside.txt", true},
      {"\\\\server\\share\\outside.txt", true},
      {"//server/share/outside.txt", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + (c.as_answer ? " (answered)" : ""));
    std::wstring place = SystemPlace(c.name);
    Recorder rec;
    std::string stored = c.name;
    if (c.as_answer) {
      stored = "renamed.txt";
      rec.renames[stored] = c.name;
    }
    WriteFile(s.Path("a.zip"), testzip::Build({Stored(stored, "bad"), Stored("ok.txt", "good")}));
    Command cmd;
    cmd.archive = s.Path("a.zip").string();
    cmd.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(cmd, rec), 1);
    EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_UNSAFE_PATH});
    EXPECT_EQ(WideTree(s.dir), (std::vector<std::wstring>{L"a.zip", L"dest\\", L"dest\\ok.txt"}));
    if (!place.empty() && place.rfind(L"\\\\", 0) != 0) {
      EXPECT_FALSE(ExistsWide(place));
    }
    bool messaged = false;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) messaged |= m.arg1 == UNZENG_ERR_PATH;
    EXPECT_TRUE(messaged);
    fs::remove(s.Path("dest/ok.txt"));
  }
  EXPECT_FALSE(ExistsWide(Wide(drive + "\\outside.txt", CP_ACP)));
}

TEST_F(ArchiveNames, DoubleByteAndUtf8NamesExtractUnderTheirOwnNames) {
  struct Case {
    const char *what;
    std::string stored;
    uint8_t host;
    uint16_t flags;
    std::vector<std::wstring> tree;  // the destination afterwards
  } cases[] = {
      {"code page 932, trail bytes 5C, MS-DOS", kHyou + "/" + kSo + ".txt", 0, 0,
       {L"\u8868\\", L"\u8868\\\u30BD.txt"}},
      {"code page 932, NTFS", kHyouji + ".txt", 11, 0, {L"\u8868\u793A.txt"}},
      {"code page 932, \\ between names", kSofuto + "\\" + kHyou + ".txt", 0, 0,
       {L"\u30BD\u30D5\u30C8\\", L"\u30BD\u30D5\u30C8\\\u8868.txt"}},
      {"code page 932, ends in a trail byte 5C", kSofuto + "/" + kSo, 6, 0,
       {L"\u30BD\u30D5\u30C8\\", L"\u30BD\u30D5\u30C8\\\u30BD"}},
      {"UTF-8 flag", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xA1\xA8.txt", 0, 0x800,
       {L"\u65E5\u672C\\", L"\u65E5\u672C\\\u8868.txt"}},
      // Characters code page 932 lacks: only the wide file API can name these files.
      {"UTF-8 flag, outside code page 932", "Gr\xC3\xBC\xC3\x9F" "e/\xE2\x82\xAC\xC3\xB6.txt", 3, 0x800,
       {L"Gr\u00FC\u00DFe\\", L"Gr\u00FC\u00DFe\\\u20AC\u00F6.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    fs::create_directories(s.Path("dest"));
    WriteFile(s.Path("a.zip"), testzip::Build({Stored(c.stored, c.what, c.host, c.flags)}));
    Recorder rec;
    Command cmd;
    cmd.archive = s.Path("a.zip").string();
    cmd.dest = s.Path("dest").string();
    EXPECT_EQ(Exec(cmd, rec), 1);
    EXPECT_TRUE(rec.Skips().empty());
    EXPECT_EQ(WideTree(s.Path("dest")), c.tree);
    EXPECT_EQ(ReadWide(s.Path("dest").wstring() + L"\\" + c.tree.back()), c.what);
  }
}

TEST_F(ArchiveNames, SpecsNamesAndAnswersInTheHostsCodePage) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  WriteFile(s.Path("a.zip"), testzip::Build({Stored(kHyouji + ".txt", "one"), Stored("other.txt", "two"),
                                             Stored(kSo + ".txt", "three")}));
  Recorder rec;
  // "U+30BD.txt" goes to "U+30BD U+30D5 U+30C8\U+8868.txt", as the host answers in its code page.
  rec.renames[kSo + ".txt"] = kSofuto + "\\" + kHyou + ".txt";
  Command cmd;
  cmd.archive = s.Path("a.zip").string();
  cmd.dest = s.Path("dest").string();
  cmd.specs = {kHyou + "*", kSo + ".TXT"};
  EXPECT_EQ(Exec(cmd, rec), 2);
  EXPECT_EQ(WideTree(s.Path("dest")), (std::vector<std::wstring>{L"\u30BD\u30D5\u30C8\\",
                                                                  L"\u30BD\u30D5\u30C8\\\u8868.txt",
                                                                  L"\u8868\u793A.txt"}));
  std::vector<std::string> started;
  for (const Call &c : rec.Of(UNZENG_ACT_ITEM_START)) started.push_back(c.text);
  EXPECT_EQ(started, (std::vector<std::string>{kHyouji + ".txt", kSo + ".txt"}));
}

// The whole Unzip: the zip component's directory and specs, the engine's names and checks, and
// the names the host is told of, in its code page with "\" between names.
int AnswerOk(void *, const QuorvaneDialog *) { return QUORVANE_RESULT_OK; }

TEST_F(ArchiveNames, UnzipKeepsDoubleByteNamesAndRefusesRootedOnes) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  InDirectory here(s.dir);
  const std::string root = s.dir.string();
  WriteFile(s.Path("a.zip"),
            testzip::Build({Stored(kHyou + "/" + kSo + ".txt", "dir"), Stored(kHyouji + ".txt", "file"),
                            Stored(root + "\\outside.txt", "x"), Stored("\\\\server\\share\\outside.txt", "x"),
                            Stored("//server/share/outside.txt", "x"), Stored(kHyou + "/../" + kSo + "outside.txt", "x"),
                            Stored("other.txt", "not matched")}));
  qv::platform::SetDialogHandler(AnswerOk, nullptr);  // nothing may wait for a person
  std::vector<int32_t> extracted;
  std::vector<std::pair<std::string, int>> skipped;
  for (const std::string &spec : {kHyou + "*", std::string("*outside*")}) {
    qv::zip::TZipComponent component(nullptr);
    component.OnExtractSkipped = [&](qv::zip::TObject *, const std::string &name, qv::zip::UnZipSkipTypes type,
                                     int32_t) { skipped.emplace_back(name, type); };
    qv::library::UnzipWith(component, s.Path("a.zip").string(), s.Path("dest").string(), spec);
    extracted.push_back(component.Worker().ExtractedCount);
  }
  qv::platform::SetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(extracted, (std::vector<int32_t>{2, 0}));
  const int unsafe = UNZENG_SKIP_UNSAFE_PATH - 1;  // the component's skip types count from 0
  // The first spec matches the ".." name too: "*" runs across delimiters.
  const std::string up = kHyou + "\\..\\" + kSo + "outside.txt";
  EXPECT_EQ(skipped, (std::vector<std::pair<std::string, int>>{{up, unsafe},
                                                               {root + "\\outside.txt", unsafe},
                                                               {"\\\\server\\share\\outside.txt", unsafe},
                                                               {"\\\\server\\share\\outside.txt", unsafe},
                                                               {up, unsafe}}));
  EXPECT_EQ(WideTree(s.dir), (std::vector<std::wstring>{L"a.zip", L"dest\\", L"dest\\\u8868\\",
                                                        L"dest\\\u8868\\\u30BD.txt", L"dest\\\u8868\u793A.txt"}));
  EXPECT_EQ(ReadWide(s.Path("dest").wstring() + L"\\\u8868\\\u30BD.txt"), "dir");
  EXPECT_FALSE(ExistsWide(s.dir.wstring() + L"\\outside.txt"));
}

// A file whose last character has trail byte 5C is a file: the zip component lists it (rather
// than dropping it as a directory) and takes the host's new name for it, a file name too.
TEST_F(ArchiveNames, UnzipLetsTheHostRenameAFileEndingInTrailByte5C) {
  Scratch s;
  fs::create_directories(s.Path("dest"));
  InDirectory here(s.dir);
  WriteFile(s.Path("a.zip"), testzip::Build({Stored(kSo, "so")}));
  qv::platform::SetDialogHandler(AnswerOk, nullptr);
  qv::zip::TZipComponent component(nullptr);
  std::vector<std::string> asked;
  component.OnSetExtName = [&](qv::zip::TObject *, std::string &name, bool &changed) {
    asked.push_back(name);
    name = kHyou + ".txt";
    changed = true;
  };
  qv::library::UnzipWith(component, s.Path("a.zip").string(), s.Path("dest").string(), "*");
  qv::platform::SetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{kSo});
  EXPECT_EQ(WideTree(s.Path("dest")), std::vector<std::wstring>{L"\u8868.txt"});
  EXPECT_EQ(ReadWide(s.Path("dest").wstring() + L"\\\u8868.txt"), "so");
}

}  // namespace
}  // namespace enginetest
