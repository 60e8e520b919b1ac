// Guards the directory reader on good archives: archives written by the real tools list exactly
// as Python's zipfile and bsdtar list them; self-extractor prefixes; directory-only entries;
// name conversion by host and code page (UTF-8 names are never converted); the reader's events,
// a missing archive and the read an inactive worker defers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "platform/codepage.h"
#include "platform/path_strings.h"
#include "zip/archive/reader_messages.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgStructureWarning;

using zip::cpAuto;
using zip::cpNone;
using zip::cpOEM;

TEST(Directory, ListsWhatToolsWriteLikePythonAndBsdtar) {
  // The same few files archived by each tool (zip deflating with a comment, zip storing, 7z,
  // 7z with bzip2, Python's zipfile with a UTF-8 name).
  struct Tool {
    const char *what;
    const char *recipe;
  } tools[] = {
      {"zip deflate with comment", "tree_zip_deflate_comment"},
      {"zip stored", "tree_zip_stored"},
      {"7z", "tree_7z"},
      {"7z bzip2", "tree_7z_bzip2"},
      {"python zipfile", "tree_python"},
  };
  for (const Tool &t : tools) {
    SCOPED_TRACE(t.what);
    ScratchDir dir;
    ASSERT_TRUE(MakeToolArchives(dir, t.recipe));
    RecordingWorker r;
    r.ListUnchanged(dir / "a.zip");
    EXPECT_TRUE(r.messages.empty());
    ExpectSameListing(WorkerListing(r.worker), PythonListing(dir / "a.zip"));
    std::string names;
    for (const auto &e : r.worker.DirEntries) names += platform::ConvertSlashes(e->EntryName, true) + "\n";
    EXPECT_EQ(names, BsdtarListing(dir / "a.zip"));
    EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
    EXPECT_EQ(r.worker.LastDiskNumber(), 0);
    EXPECT_EQ(r.dir_updates, 1);
  }
}

TEST(Directory, SelfExtractorPrefixWithAndWithoutCorrectedOffsets) {
  for (bool corrected : {true, false}) {
    SCOPED_TRACE(corrected ? "corrected" : "not corrected");
    ScratchDir dir;
    testzip::Archive a;
    a.prefix = "MZ" + std::string(998, 'p');
    a.offsets_corrected = corrected;
    a.entries.push_back({.name = "a.txt", .data = "aaa"});
    a.entries.push_back({.name = "b.txt", .data = "bbbb"});
    WriteAll(dir / "sfx.exe", testzip::Build(a));
    RecordingWorker r;
    r.ListUnchanged(dir / "sfx.exe");
    EXPECT_EQ(r.worker.EntryCount(), 2);
    EXPECT_EQ(r.Has(kMsgStructureWarning), !corrected);
    EXPECT_EQ(r.worker.StructureWarning(), !corrected);
    EXPECT_EQ(r.worker.ArchiveDataStart(), 1000u);
    EXPECT_FALSE(r.worker.ZipFileName.empty());
  }
  // The same with the real tool: zip -A corrects the offsets of a prefixed archive (sfx.exe, a
  // 4096-byte prefix; raw.exe is the same before zip -A).
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "sfx"));
  RecordingWorker raw, fixed;
  raw.ListUnchanged(dir / "raw.exe");
  fixed.ListUnchanged(dir / "sfx.exe");
  EXPECT_TRUE(raw.Has(kMsgStructureWarning));
  EXPECT_FALSE(fixed.Has(kMsgStructureWarning));
  EXPECT_EQ(raw.worker.ArchiveDataStart(), 4096u);
  EXPECT_EQ(fixed.worker.ArchiveDataStart(), 4096u);
  ExpectSameListing(WorkerListing(fixed.worker), WorkerListing(raw.worker));
}

TEST(Directory, DirectoryOnlyEntriesKeptOrDropped) {
  ScratchDir dir;
  testzip::Archive a;
  a.entries.push_back({.name = "dir/"});
  a.entries.push_back({.name = "dir/a.txt", .data = "x"});
  a.entries.push_back({.name = "c:"});
  WriteAll(dir / "d.zip", testzip::Build(a));
  for (bool keep : {false, true}) {
    RecordingWorker r;
    r.worker.UseDirOnlyEntries = keep;
    r.ListUnchanged(dir / "d.zip");
    EXPECT_EQ(r.worker.EntryCount(), keep ? 3 : 1);
    EXPECT_EQ(r.worker.DroppedDirEntries, keep ? 0 : 2);
    EXPECT_EQ(r.seq_numbers, keep ? std::vector<std::int32_t>({1, 2, 3}) : std::vector<std::int32_t>({2}));
  }
}

TEST(Directory, ANameEndingInTrailByte5CIsAFile) {
  // Code page 932: U+30BD is 83 5C, so only the whole character tells it from a directory.
  platform::ScopedAnsiCodePage cp(platform::kCodePageShiftJis);
  ScratchDir dir;
  testzip::Archive a;
  a.entries.push_back({.name = "\x83\x5c", .data = "x", .host = 0, .flags = 0x800});  // taken as it is
  a.entries.push_back({.name = "\x83\x5c\\", .host = 0, .flags = 0x800});            // a directory
  WriteAll(dir / "d.zip", testzip::Build(a));
  RecordingWorker r;
  r.ListUnchanged(dir / "d.zip");
  ASSERT_EQ(r.worker.EntryCount(), 1);
  EXPECT_EQ(r.worker.DirEntries[0]->EntryName, "\x83\x5c");
  EXPECT_EQ(r.worker.DroppedDirEntries, 1);
}

TEST(Directory, NameConversionByHostAndCodePage) {
  const std::string oem = "\x81\x94.txt";  // u and o with diaeresis in code page 437
  const std::string ansi = platform::OemToAnsi(oem);
  const std::string utf8 = "\xC3\xA4\xC3\xB6.txt";
  struct Case {
    std::uint8_t host, spec;
    zip::CodePageOpts cp;
    std::uint16_t flags;
    std::string stored, expected;
  } cases[] = {
      {0, 20, cpAuto, 0, oem, ansi},     {0, 20, cpNone, 0, oem, oem},
      {0, 20, cpOEM, 0, oem, ansi},      {6, 20, cpNone, 0, oem, ansi},
      {11, 50, cpNone, 0, oem, ansi},    {11, 20, cpAuto, 0, oem, oem},
      {3, 30, cpAuto, 0, utf8, utf8},    {3, 30, cpOEM, 0, oem, ansi},
      // Bit 11: the name is UTF-8 already, whatever the host and setting say.
      {0, 20, cpAuto, 0x800, utf8, utf8}, {0, 20, cpOEM, 0x800, utf8, utf8},
      {6, 20, cpAuto, 0x800, utf8, utf8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "host " << int(c.host) << " cp " << int(c.cp) << " flags " << c.flags);
    ScratchDir dir;
    testzip::Archive a;
    a.entries.push_back({.name = c.stored, .data = "x", .host = c.host, .version = c.spec, .flags = c.flags,
                         .comment = c.stored});
    WriteAll(dir / "n.zip", testzip::Build(a));
    RecordingWorker r;
    r.worker.CodePage = c.cp;
    r.ListUnchanged(dir / "n.zip");
    ASSERT_EQ(r.worker.EntryCount(), 1);
    EXPECT_EQ(r.worker.DirEntries[0]->EntryName, c.expected);
    EXPECT_EQ(r.worker.DirEntries[0]->EntryComment, c.expected);
  }
}

TEST(Directory, Utf8NamesFromPythonOnAnMsDosHostStayUtf8) {
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "utf8_msdos"));  // "\u00e4\u00f6/\u20ac.txt" from host 0
  RecordingWorker r;
  r.ListUnchanged(dir / "u.zip");
  ASSERT_EQ(r.worker.EntryCount(), 1);
  EXPECT_EQ(r.worker.DirEntries[0]->EntryName, "\xC3\xA4\xC3\xB6\\\xE2\x82\xAC.txt");
  EXPECT_EQ(r.worker.DirEntries[0]->VersionMadeBy >> 8, 0);
}

TEST(Directory, SlashesInNamesButNotInComments) {
  ScratchDir dir;
  testzip::Archive a;
  a.entries.push_back({.name = "a/b/c.txt", .data = "x", .host = 3, .comment = "see a/b"});
  a.entries.push_back({.name = "z.txt", .data = "y", .host = 3});
  a.comment = "archive/comment";
  WriteAll(dir / "s.zip", testzip::Build(a));
  RecordingWorker r;
  r.ListUnchanged(dir / "s.zip");
  ASSERT_EQ(r.worker.EntryCount(), 2);
  EXPECT_EQ(r.worker.DirEntries[0]->EntryName, "a\\b\\c.txt");
  EXPECT_EQ(r.worker.DirEntries[0]->EntryComment, "see a/b");
  EXPECT_EQ(r.worker.DirEntries[1]->EntryComment, "");
  EXPECT_EQ(r.worker.NewComment, "archive/comment");
  EXPECT_EQ(r.worker.HostSystem(), 3);  // the last header from a host other than MS-DOS
}

TEST(Directory, MissingArchiveReportsNothing) {
  ScratchDir dir;
  RecordingWorker r;
  r.worker.AssignZipFileName(dir / "none.zip");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.worker.ZipFileName, dir / "none.zip");
  EXPECT_EQ(r.worker.EntryCount(), 0);
  EXPECT_EQ(r.dir_updates, 1);
}

TEST(Directory, InactiveWorkerDefersTheRead) {
  ScratchDir dir;
  testzip::Archive a;
  a.entries.push_back({.name = "a", .data = "x"});
  WriteAll(dir / "a.zip", testzip::Build(a));
  RecordingWorker r;
  r.worker.SwitchActive(false);
  r.worker.AssignZipFileName(dir / "a.zip");
  EXPECT_EQ(r.dir_updates, 0);
  EXPECT_EQ(r.worker.DeferredActions, zip::kDeferredList);
  EXPECT_TRUE(r.worker.DirEntries.empty());
  r.worker.SwitchActive(true);
  EXPECT_EQ(r.dir_updates, 1);
  EXPECT_EQ(r.worker.EntryCount(), 1);
  EXPECT_EQ(r.worker.DeferredActions, 0);
  r.worker.SwitchActive(true);  // no change: no second read
  EXPECT_EQ(r.dir_updates, 1);
  r.worker.DeferredActions = zip::kDeferredList;
  r.worker.SwitchActive(false);
  EXPECT_EQ(r.worker.DeferredActions, 0);
}

}  // namespace
}  // namespace qv::testing
