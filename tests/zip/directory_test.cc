// Guards the directory reader: archives written by the real tools list exactly as Python's
// zipfile and bsdtar list them; self-extractor prefixes; directory-only entries; name
// conversion by host and code page (UTF-8 names are never converted); the reader's events and
// failures, including a table of damaged directories.
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/path_strings.h"
#include "zip/core/zip_error.h"

namespace qv::testing {
namespace {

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
    EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
    EXPECT_EQ(r.worker.LastDiskNumber, 0);
    EXPECT_EQ(r.dir_updates, 1);
  }
}

TEST(Directory, Zip64RecordsWithoutOverflowedFigures) {
  // zip reading standard input, or told to (-fz), writes zip64 end records also for a small
  // archive: they hold the end record's own figures and stand between it and the directory.
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "streamed"));
  for (const char *name : {"zip_stdin_seekable.zip", "zip_stdin.zip", "zip64.zip", "zip_pipe.zip", "python_pipe.zip"}) {
    SCOPED_TRACE(name);
    RecordingWorker r;
    r.ListUnchanged(dir / name);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.worker.ErrorCode, 0) << r.worker.ErrorMessage;
    std::string names;
    for (const auto &e : r.worker.DirEntries) names += platform::ConvertSlashes(e->EntryName, true) + "\n";
    EXPECT_EQ(names, BsdtarListing(dir / name));
    EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  }
}

TEST(Directory, MoreThan65535EntriesThroughTheZip64Records) {
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "many"));  // Python's zipfile: 70000 names
  RecordingWorker r;
  r.ListUnchanged(dir / "many.zip");
  EXPECT_TRUE(r.messages.empty());
  ASSERT_EQ(r.worker.EntryCount(), 70000);
  EXPECT_EQ(r.worker.DirEntries.front()->EntryName, "d00\\f00000");
  EXPECT_EQ(r.worker.DirEntries.back()->EntryName, "d06\\f69999");
  EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  // A zip64 record whose count cannot fit its directory is not believed: the end record's own
  // figures are read, and they do not lead to the directory.
  std::string bytes = ReadAll(dir / "many.zip");
  std::size_t zip64 = bytes.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(zip64, std::string::npos);
  Put32(bytes, zip64 + 32, 0xFFFFFFF0);
  WriteAll(dir / "bad64.zip", bytes);
  RecordingWorker bad;
  bad.ListUnchanged(dir / "bad64.zip");
  EXPECT_TRUE(bad.worker.ZipFileName.empty());
  EXPECT_NE(bad.worker.ErrorCode, 0);
}

TEST(Directory, SelfExtractorPrefixWithAndWithoutCorrectedOffsets) {
  for (bool corrected : {true, false}) {
    SCOPED_TRACE(corrected ? "corrected" : "not corrected");
    ScratchDir dir;
    CraftArchive a;
    a.prefix = "MZ" + std::string(998, 'p');
    a.offsets_corrected = corrected;
    a.entries.push_back({.name = "a.txt", .data = "aaa"});
    a.entries.push_back({.name = "b.txt", .data = "bbbb"});
    WriteAll(dir / "sfx.exe", BuildZip(a));
    RecordingWorker r;
    r.ListUnchanged(dir / "sfx.exe");
    EXPECT_EQ(r.worker.EntryCount(), 2);
    EXPECT_EQ(r.Has(10203), !corrected);
    EXPECT_EQ(r.worker.StructureWarning, !corrected);
    EXPECT_EQ(r.worker.ArchiveDataStart, 1000u);
    EXPECT_FALSE(r.worker.ZipFileName.empty());
  }
  // The same with the real tool: zip -A corrects the offsets of a prefixed archive (sfx.exe, a
  // 4096-byte prefix; raw.exe is the same before zip -A).
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "sfx"));
  RecordingWorker raw, fixed;
  raw.ListUnchanged(dir / "raw.exe");
  fixed.ListUnchanged(dir / "sfx.exe");
  EXPECT_TRUE(raw.Has(10203));
  EXPECT_FALSE(fixed.Has(10203));
  EXPECT_EQ(raw.worker.ArchiveDataStart, 4096u);
  EXPECT_EQ(fixed.worker.ArchiveDataStart, 4096u);
  ExpectSameListing(WorkerListing(fixed.worker), WorkerListing(raw.worker));
}

TEST(Directory, DirectoryOnlyEntriesKeptOrDropped) {
  ScratchDir dir;
  CraftArchive a;
  a.entries.push_back({.name = "dir/"});
  a.entries.push_back({.name = "dir/a.txt", .data = "x"});
  a.entries.push_back({.name = "c:"});
  WriteAll(dir / "d.zip", BuildZip(a));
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
  CraftArchive a;
  a.entries.push_back({.name = "\x83\x5c", .data = "x", .flags = 0x800});  // taken as it is
  a.entries.push_back({.name = "\x83\x5c\\", .flags = 0x800});            // a directory
  WriteAll(dir / "d.zip", BuildZip(a));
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
    CraftArchive a;
    a.entries.push_back({.name = c.stored, .data = "x", .host = c.host, .spec = c.spec, .flags = c.flags,
                         .comment = c.stored});
    WriteAll(dir / "n.zip", BuildZip(a));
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
  CraftArchive a;
  a.entries.push_back({.name = "a/b/c.txt", .data = "x", .host = 3, .comment = "see a/b"});
  a.entries.push_back({.name = "z.txt", .data = "y", .host = 3});
  a.comment = "archive/comment";
  WriteAll(dir / "s.zip", BuildZip(a));
  RecordingWorker r;
  r.ListUnchanged(dir / "s.zip");
  ASSERT_EQ(r.worker.EntryCount(), 2);
  EXPECT_EQ(r.worker.DirEntries[0]->EntryName, "a\\b\\c.txt");
  EXPECT_EQ(r.worker.DirEntries[0]->EntryComment, "see a/b");
  EXPECT_EQ(r.worker.DirEntries[1]->EntryComment, "");
  EXPECT_EQ(r.worker.NewComment, "archive/comment");
  EXPECT_EQ(r.worker.HostSystem, 3);  // the last header from a host other than MS-DOS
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

TEST(Directory, DriveErrorsLeaveListToTheCaller) {
  // The first drive letter from C on that is not present (C itself on POSIX, which has none).
  char absent = 'C';
  while (absent < 'Z' && (platform::Drives().PresentDriveLetters() >> (absent - 'A') & 1) != 0) ++absent;
  const char lower = static_cast<char>(absent - 'A' + 'a');
  struct Case {
    std::string name;
    std::int32_t id;
  } cases[] = {{std::string(1, absent) + ":\\a.zip", 11004}, {"1:\\a.zip", 11003},
               {std::string(1, lower) + ":/dir/a.zip", 11004}};
  for (const Case &c : cases) {
    RecordingWorker r;
    try {
      r.worker.AssignZipFileName(c.name);
      ADD_FAILURE() << c.name << " raised nothing";
    } catch (const zip::EZipError &e) {
      EXPECT_EQ(e.MessageId, c.id) << c.name;
    }
    EXPECT_EQ(r.worker.ZipFileName, c.name);
    EXPECT_TRUE(r.worker.DirEntries.empty());
    EXPECT_EQ(r.dir_updates, 0);
  }
  RecordingWorker r;
  r.worker.DriveRoot = "\\";
  EXPECT_TRUE(r.worker.ReadVolumeInfo());  // no drive letter: passes
  EXPECT_GT(r.worker.DiskTotalSize, 0);
}

TEST(Directory, OneHeaderShortKeepsTheRecordsRead) {
  ScratchDir dir;
  CraftArchive a;
  for (int i = 0; i < 3; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = "d"});
  CraftLayout lay;
  std::string bytes = BuildZip(a, &lay);
  Put16(bytes, lay.end_record + 10, 4);
  WriteAll(dir / "short.zip", bytes);
  RecordingWorker r;
  r.ListUnchanged(dir / "short.zip");
  EXPECT_EQ(r.worker.ErrorCode, 11013);
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_EQ(r.worker.DirEntries.size(), 3u);
  EXPECT_EQ(r.worker.EntryCount(), 0);
  EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  EXPECT_EQ(r.dir_updates, 1);
}

TEST(Directory, CancelDuringTheRead) {
  ScratchDir dir;
  CraftArchive a;
  for (int i = 0; i < 5; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = "d"});
  WriteAll(dir / "c.zip", BuildZip(a));
  RecordingWorker r;
  int checks = 0;
  r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = ++checks >= 3; };
  r.ListUnchanged(dir / "c.zip");
  EXPECT_EQ(r.worker.ErrorCode, 11007);
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_LT(r.worker.DirEntries.size(), 5u);
}

TEST(Directory, InactiveWorkerDefersTheRead) {
  ScratchDir dir;
  CraftArchive a;
  a.entries.push_back({.name = "a", .data = "x"});
  WriteAll(dir / "a.zip", BuildZip(a));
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

// Byte surgery on a good archive: each row changes one field and names the failure List must
// report (0: the read succeeds), and whether the structure warning comes with it.
TEST(Directory, DamagedDirectories) {
  CraftArchive a;
  for (int i = 0; i < 3; ++i)
    a.entries.push_back({.name = "file" + std::to_string(i) + ".txt", .data = std::string(100 + i, 'a' + i),
                         .host = 3, .comment = "c", .extra = std::string(8, 'e')});
  CraftLayout lay;
  const std::string good = BuildZip(a, &lay);
  const std::size_t last = lay.central[2];
  struct Case {
    const char *what;
    std::function<void(std::string &)> edit;
    std::int32_t error;
    bool warning;
  } cases[] = {
      {"wrong central signature", [&](std::string &b) { b[lay.central[1]] = 'Q'; }, 11015, false},
      {"count larger than the entries", [&](std::string &b) { Put16(b, lay.end_record + 10, 9); }, 11013, false},
      {"count of 65535", [&](std::string &b) { Put16(b, lay.end_record + 10, 65535); }, 11013, false},
      {"name longer than the file", [&](std::string &b) { Put16(b, last + 28, 65535); }, 11017, false},
      {"extra field past the end", [&](std::string &b) { Put16(b, last + 30, 60000); }, 10201, false},
      {"comment past the end", [&](std::string &b) { Put16(b, last + 32, 60000); }, 11022, false},
      {"directory size past the start", [&](std::string &b) { Put32(b, lay.end_record + 12, 0x7FFFFFF0); }, 11013, true},
      {"directory offset past the end", [&](std::string &b) { Put32(b, lay.end_record + 16, 0xFFFFFF00); }, 0, true},
      {"local offset past the end", [&](std::string &b) { Put32(b, last + 42, 0xFFFFFFF0); }, 0, false},
      {"sizes past the end", [&](std::string &b) { Put32(b, last + 20, 0xFFFFFFFF); Put32(b, last + 24, 0xFFFFFFFF); }, 0, false},
      {"directory cut short", [&](std::string &b) { b.erase(last + 10, 20); }, 11015, true},
      {"directory starting disk on another part", [&](std::string &b) { Put16(b, lay.end_record + 6, 1); }, 11001, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string bytes = good;
    c.edit(bytes);
    WriteAll(dir / "bad.zip", bytes);
    RecordingWorker r;
    r.ListUnchanged(dir / "bad.zip");
    EXPECT_EQ(r.Has(10203), c.warning);
    if (c.error == 0) {
      EXPECT_EQ(r.worker.EntryCount(), 3);
      EXPECT_FALSE(r.worker.ZipFileName.empty());
    } else {
      EXPECT_EQ(r.worker.ErrorCode, c.error);
      EXPECT_TRUE(r.worker.ZipFileName.empty());
      EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
    }
    EXPECT_EQ(r.dir_updates, 1);
    EXPECT_EQ(r.worker.InputHandle, platform::kInvalidFile);
  }
}

// Files whose counts and sizes claim far more than they hold: the room made for the entries
// follows the bytes really there, and the read ends in the format's own error, not in a memory
// failure (10103) under a memory limit.
TEST(Directory, CountsAndSizesAreBoundedByTheFile) {
  auto end_record = [](std::uint16_t entries, std::uint32_t size, std::uint32_t offset) {
    std::string b(22, '\0');
    Put32(b, 0, 0x06054B50);
    Put16(b, 8, entries);
    Put16(b, 10, entries);
    Put32(b, 12, size);
    Put32(b, 16, offset);
    return b;
  };
  // A zip64 end record (56 bytes) and its locator (20) before an end record whose figures
  // overflowed: 98 bytes in all.
  auto zip64 = [&](std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
    std::string b(76, '\0');
    Put32(b, 0, 0x06064B50);
    Put32(b, 4, 44);
    Put16(b, 12, 45);
    Put16(b, 14, 45);
    for (std::size_t at : {24, 32}) {
      Put32(b, at, static_cast<std::uint32_t>(entries));
      Put32(b, at + 4, static_cast<std::uint32_t>(entries >> 32));
    }
    Put32(b, 40, static_cast<std::uint32_t>(size));
    Put32(b, 48, static_cast<std::uint32_t>(offset));
    Put32(b, 56, 0x07064B50);
    Put32(b, 72, 1);
    return b + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  };
  struct Case {
    const char *what;
    std::string bytes;
    std::int32_t error;
  } cases[] = {
      {"zip64 record claiming 93 million headers", zip64(0xFFFFFFF0u / 46, 0xFFFFFFF0u, 0), 11013},
      {"zip64 record whose directory is larger than the file", zip64(1000, 46000, 0), 11013},
      {"65535 headers in a directory of 4 GiB", end_record(0xFFFF, 0xFFFFFFF0u, 0), 11013},
      {"65535 headers behind a little data", std::string(100, 'x') + end_record(0xFFFF, 0xFFFFFF00u, 0), 11013},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAll(dir / "lies.zip", c.bytes);
    RecordingWorker r;
    r.ListUnchanged(dir / "lies.zip");
    EXPECT_EQ(r.worker.ErrorCode, c.error) << r.worker.ErrorMessage;
    EXPECT_FALSE(r.Has(10103));
    // Room for what the file's bytes can hold: a couple of 46-byte headers at most.
    EXPECT_LE(r.worker.DirEntries.capacity(), c.bytes.size() / 46 + 1);
  }
}

}  // namespace
}  // namespace qv::testing
