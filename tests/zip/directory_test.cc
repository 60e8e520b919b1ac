// Guards the directory reader: archives written by the real tools list exactly as Python's
// zipfile and bsdtar list them; self-extractor prefixes; directory-only entries; name
// conversion by host and code page (UTF-8 names are never converted); the reader's events and
// failures, including a table of damaged directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive_fixtures.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/path_strings.h"
#include "zip/archive/reader_support.h"
#include "zip/core/zip_error.h"
#include "zip/engine/driver.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::detail::kMsgBadDrive;
using zip::detail::kMsgCanceled;
using zip::detail::kMsgCentralSignature;
using zip::detail::kMsgDriveUndefined;
using zip::detail::kMsgInputMissing;
using zip::detail::kMsgNoMemory;
using zip::detail::kMsgReadCentral;
using zip::detail::kMsgReadCentralExtra;
using zip::detail::kMsgReadCentralName;
using zip::detail::kMsgReadComment;
using zip::detail::kMsgSeekReadingZip;
using zip::detail::kMsgStructureWarning;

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
  EXPECT_TRUE(raw.Has(kMsgStructureWarning));
  EXPECT_FALSE(fixed.Has(kMsgStructureWarning));
  EXPECT_EQ(raw.worker.ArchiveDataStart, 4096u);
  EXPECT_EQ(fixed.worker.ArchiveDataStart, 4096u);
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
  } cases[] = {{std::string(1, absent) + ":\\a.zip", kMsgDriveUndefined}, {"1:\\a.zip", kMsgBadDrive},
               {std::string(1, lower) + ":/dir/a.zip", kMsgDriveUndefined}};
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
  testzip::Archive a;
  for (int i = 0; i < 3; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = "d"});
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
  Put16(bytes, lay.end_record + 10, 4);
  WriteAll(dir / "short.zip", bytes);
  RecordingWorker r;
  r.ListUnchanged(dir / "short.zip");
  EXPECT_EQ(r.worker.ErrorCode, kMsgReadCentral);
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_EQ(r.worker.DirEntries.size(), 3u);
  EXPECT_EQ(r.worker.EntryCount(), 0);
  EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  EXPECT_EQ(r.dir_updates, 1);
}

TEST(Directory, CancelDuringTheRead) {
  ScratchDir dir;
  testzip::Archive a;
  for (int i = 0; i < 5; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = "d"});
  WriteAll(dir / "c.zip", testzip::Build(a));
  RecordingWorker r;
  int checks = 0;
  r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = ++checks >= 3; };
  r.ListUnchanged(dir / "c.zip");
  EXPECT_EQ(r.worker.ErrorCode, kMsgCanceled);
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_LT(r.worker.DirEntries.size(), 5u);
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

// Byte surgery on a good archive: each row changes one field and names the failure List must
// report (0: the read succeeds), and whether the structure warning comes with it.
TEST(Directory, DamagedDirectories) {
  testzip::Archive a;
  for (int i = 0; i < 3; ++i)
    a.entries.push_back({.name = "file" + std::to_string(i) + ".txt", .data = std::string(100 + i, 'a' + i),
                         .host = 3, .comment = "c", .extra = std::string(8, 'e')});
  testzip::Layout lay;
  const std::string good = testzip::Build(a, &lay);
  const std::size_t last = lay.central[2];
  struct Case {
    const char *what;
    std::function<void(std::string &)> edit;
    std::int32_t error;
    bool warning;
  } cases[] = {
      {"wrong central signature", [&](std::string &b) { b[lay.central[1]] = 'Q'; }, kMsgCentralSignature, false},
      {"count larger than the entries", [&](std::string &b) { Put16(b, lay.end_record + 10, 9); }, kMsgReadCentral, false},
      {"count of 65535", [&](std::string &b) { Put16(b, lay.end_record + 10, 65535); }, kMsgReadCentral, false},
      {"name longer than the file", [&](std::string &b) { Put16(b, last + 28, 65535); }, kMsgReadCentralName, false},
      {"extra field past the end", [&](std::string &b) { Put16(b, last + 30, 60000); }, kMsgSeekReadingZip, false},
      {"comment past the end", [&](std::string &b) { Put16(b, last + 32, 60000); }, kMsgReadComment, false},
      {"directory size past the start", [&](std::string &b) { Put32(b, lay.end_record + 12, 0x7FFFFFF0); }, kMsgReadCentral, true},
      {"directory offset past the end", [&](std::string &b) { Put32(b, lay.end_record + 16, 0xFFFFFF00); }, 0, true},
      {"local offset past the end", [&](std::string &b) { Put32(b, last + 42, 0xFFFFFFF0); }, 0, false},
      {"sizes past the end", [&](std::string &b) { Put32(b, last + 20, 0xFFFFFFFF); Put32(b, last + 24, 0xFFFFFFFF); }, 0, false},
      {"directory cut short", [&](std::string &b) { b.erase(last + 10, 20); }, kMsgCentralSignature, true},
      {"directory starting disk on another part", [&](std::string &b) { Put16(b, lay.end_record + 6, 1); }, kMsgInputMissing, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string bytes = good;
    c.edit(bytes);
    WriteAll(dir / "bad.zip", bytes);
    RecordingWorker r;
    r.ListUnchanged(dir / "bad.zip");
    EXPECT_EQ(r.Has(kMsgStructureWarning), c.warning);
    if (c.error == 0) {
      EXPECT_EQ(r.worker.EntryCount(), 3);
      EXPECT_FALSE(r.worker.ZipFileName.empty());
    } else {
      EXPECT_EQ(r.worker.ErrorCode, c.error);
      EXPECT_TRUE(r.worker.ZipFileName.empty());
      EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
    }
    EXPECT_EQ(r.dir_updates, 1);
    EXPECT_EQ(r.worker.InputHandle(), platform::kInvalidFile);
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
      {"zip64 record claiming 93 million headers", zip64(0xFFFFFFF0u / 46, 0xFFFFFFF0u, 0), kMsgReadCentral},
      {"zip64 record whose directory is larger than the file", zip64(1000, 46000, 0), kMsgReadCentral},
      {"65535 headers in a directory of 4 GiB", end_record(0xFFFF, 0xFFFFFFF0u, 0), kMsgReadCentral},
      {"65535 headers behind a little data", std::string(100, 'x') + end_record(0xFFFF, 0xFFFFFF00u, 0), kMsgReadCentral},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAll(dir / "lies.zip", c.bytes);
    RecordingWorker r;
    r.ListUnchanged(dir / "lies.zip");
    EXPECT_EQ(r.worker.ErrorCode, c.error) << r.worker.ErrorMessage;
    EXPECT_FALSE(r.Has(kMsgNoMemory));
    // Room for what the file's bytes can hold: a couple of 46-byte headers at most.
    EXPECT_LE(r.worker.DirEntries.capacity(), c.bytes.size() / 46 + 1);
  }
}

void Put64(std::string &b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A zip64 end record standing at `at` (with `sector` bytes of extensible data after its fixed
// fields) for `count` headers of `size` bytes at `offset`, and its locator.
std::string Zip64Records(std::uint64_t count, std::uint64_t size, std::uint64_t offset, std::uint64_t at,
                         const std::string &sector = "") {
  std::string b(56, '\0');
  Put32(b, 0, 0x06064B50);
  Put64(b, 4, 44 + sector.size());
  Put16(b, 12, 45);
  Put16(b, 14, 45);
  Put64(b, 24, count);
  Put64(b, 32, count);
  Put64(b, 40, size);
  Put64(b, 48, offset);
  b += sector;
  std::string locator(20, '\0');
  Put32(locator, 0, 0x07064B50);
  Put64(locator, 8, at);
  Put32(locator, 16, 1);
  return b + locator;
}

// An end record whose figures all hold the mark: only the zip64 record leads to the directory.
std::string MarkedEndRecord() {
  std::string b(22, '\0');
  Put32(b, 0, 0x06054B50);
  Put16(b, 8, 0xFFFF);
  Put16(b, 10, 0xFFFF);
  Put32(b, 12, 0xFFFFFFFF);
  Put32(b, 16, 0xFFFFFFFF);
  return b;
}

// Zip64 end records are used whenever they stand before the end record, and only while they
// agree with the file. Each row edits a good archive whose end record's figures hold the mark
// (zip64 record at R, locator at R + 56 + sector, end record after it); a record that lies is
// ignored, and the marked figures then lead to no directory: the read fails with the format's
// own error, having reserved only what the file's bytes can hold.
TEST(Directory, Zip64RecordsAreCheckedAgainstTheFile) {
  testzip::Archive a;
  for (int i = 0; i < 3; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = std::string(50, 'a' + i)});
  testzip::Layout lay;
  const std::string plain = testzip::Build(a, &lay);
  const std::size_t r = lay.end_record;  // where the zip64 record goes
  const std::uint64_t size = r - lay.central_start;
  auto build = [&](const std::string &prefix, bool corrected, const std::string &sector) {
    std::string head = plain.substr(0, r);
    std::uint64_t shift = corrected ? prefix.size() : 0;
    if (!prefix.empty() && corrected) {  // stored offsets count the prefix
      for (std::size_t c : lay.central) Put32(head, c + 42, Get32(head, c + 42) + static_cast<std::uint32_t>(shift));
    }
    return prefix + head + Zip64Records(3, size, lay.central_start + shift, r + shift, sector) + MarkedEndRecord();
  };
  const std::size_t loc = r + 56;
  struct Case {
    const char *what;
    std::string bytes;
    std::function<void(std::string &)> edit;
    std::int32_t error;
  } cases[] = {
      {"good", build("", true, ""), [](std::string &) {}, 0},
      {"extensible data after the fixed fields", build("", true, std::string(8, 'x')), [](std::string &) {}, 0},
      {"figures that differ from unmarked ones", build("", true, ""),
       [&](std::string &b) {  // the end record says 2 entries: the zip64 record wins
         Put16(b, loc + 20 + 8, 2);
         Put16(b, loc + 20 + 10, 2);
         Put32(b, loc + 20 + 12, static_cast<std::uint32_t>(size));
         Put32(b, loc + 20 + 16, static_cast<std::uint32_t>(lay.central_start));
       },
       0},
      {"size field below 44", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, 40); }, kMsgReadCentral},
      {"size field running into the locator", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, 45); }, kMsgReadCentral},
      {"size field of 2^64 - 1", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, ~0ull); }, kMsgReadCentral},
      {"directory larger than the bytes before the record", build("", true, ""),
       [&](std::string &b) { Put64(b, r + 40, r + 1); }, kMsgReadCentral},
      {"directory size past the file", build("", true, ""), [&](std::string &b) { Put64(b, r + 40, 1ull << 40); }, kMsgReadCentral},
      {"directory offset past the record", build("", true, ""), [&](std::string &b) { Put64(b, r + 48, r - size + 1); }, kMsgReadCentral},
      {"directory offset past the file", build("", true, ""), [&](std::string &b) { Put64(b, r + 48, 1ull << 40); }, kMsgReadCentral},
      {"count that cannot fit the directory", build("", true, ""),
       [&](std::string &b) { Put64(b, r + 32, size / 46 + 1); }, kMsgReadCentral},
      {"count of 2^40", build("", true, ""), [&](std::string &b) { Put64(b, r + 32, 1ull << 40); }, kMsgReadCentral},
      {"disk number past 16 bits", build("", true, ""), [&](std::string &b) { Put32(b, r + 16, 0x10000); }, kMsgReadCentral},
      {"directory on a later part than the record", build("", true, ""), [&](std::string &b) { Put32(b, r + 20, 1); }, kMsgReadCentral},
      {"locator pointing at itself", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, loc); }, kMsgReadCentral},
      {"locator pointing past the file", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, 1ull << 40); }, kMsgReadCentral},
      {"locator pointing at the end record", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, loc + 20); }, kMsgReadCentral},
      {"record on another part", build("", true, ""), [&](std::string &b) { Put32(b, loc + 4, 1); }, kMsgReadCentral},
      {"record signature wrong", build("", true, ""), [&](std::string &b) { b[r] = 'Q'; }, kMsgReadCentral},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string bytes = c.bytes;
    c.edit(bytes);
    WriteAll(dir / "z.zip", bytes);
    RecordingWorker w;
    w.ListUnchanged(dir / "z.zip");
    EXPECT_EQ(w.worker.ErrorCode, c.error) << w.worker.ErrorMessage;
    EXPECT_FALSE(w.Has(kMsgNoMemory));
    EXPECT_LE(w.worker.DirEntries.capacity(), bytes.size() / 46 + 1);
    EXPECT_EQ(w.worker.InputHandle(), platform::kInvalidFile);
    if (c.error == 0) {
      EXPECT_EQ(w.worker.EntryCount(), 3);
      EXPECT_FALSE(w.Has(kMsgStructureWarning));
      EXPECT_EQ(w.worker.CentralDirOffset, lay.central_start);
      EXPECT_EQ(w.worker.ArchiveDataStart, 0u);
    }
  }
  // Behind a prefix: with corrected offsets the record is where the locator says; without, it
  // stands right before the locator, and the directory is found as for any such archive.
  const std::string prefix = "MZ" + std::string(998, 'p');
  for (bool corrected : {true, false}) {
    SCOPED_TRACE(corrected ? "prefix, corrected" : "prefix, not corrected");
    ScratchDir dir;
    WriteAll(dir / "z.exe", build(prefix, corrected, ""));
    RecordingWorker w;
    w.ListUnchanged(dir / "z.exe");
    EXPECT_EQ(w.worker.ErrorCode, corrected ? 0 : kMsgStructureWarning) << w.worker.ErrorMessage;
    EXPECT_EQ(w.worker.EntryCount(), 3);
    EXPECT_EQ(w.worker.ArchiveDataStart, 1000u);
    EXPECT_EQ(w.worker.CentralDirOffset, lay.central_start + 1000);
  }
}

// The zip64 extra gives the real sizes, offset and disk of the fields whose stored value holds
// the mark; the stored fields keep what the header says.
TEST(Directory, Zip64ExtraFillsTheWideFields) {
  auto block = [](std::initializer_list<std::uint64_t> values, std::size_t disk_bytes = 0) {
    std::string b(4, '\0');
    Put16(b, 0, 1);
    for (std::uint64_t v : values) {
      std::string f(8, '\0');
      Put64(f, 0, v);
      b += f;
    }
    b += std::string(disk_bytes, '\0');
    Put16(b, 2, static_cast<std::uint16_t>(b.size() - 4));
    return b;
  };
  struct Case {
    const char *what;
    std::string extra;
    bool usize, csize, offset, disk;
    std::int32_t error;
    std::uint64_t wide_usize, wide_csize, wide_offset;
  } cases[] = {
      {"sizes and offset", block({5, 5, 0}), true, true, true, false, 0, 5, 5, 0},
      {"sizes and offset behind another block", std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9) + block({5, 5, 0}),
       true, true, true, false, 0, 5, 5, 0},
      {"the offset alone", block({0}), false, false, true, false, 0, 5, 5, 0},
      {"sizes, offset and disk", block({5, 5, 0}, 4), true, true, true, true, 0, 5, 5, 0},
      {"unmarked fields keep their values", block({7, 7, 7}), false, false, false, false, 0, 5, 5, 0},
      {"block shorter than the marked fields", block({5, 5}), true, true, true, false, kMsgReadCentralExtra, 0, 0, 0},
      {"block without the disk", block({5, 5, 0}), true, true, true, true, kMsgReadCentralExtra, 0, 0, 0},
      {"no block: the stored figures stay", "", true, true, false, false, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testzip::Archive a;
    a.entries.push_back({.name = "a.txt", .data = "hello", .extra = c.extra});
    a.entries.push_back({.name = "b.txt", .data = "world"});
    testzip::Layout lay;
    std::string bytes = testzip::Build(a, &lay);
    const std::size_t h = lay.central[0];
    if (c.csize) Put32(bytes, h + 20, 0xFFFFFFFF);
    if (c.usize) Put32(bytes, h + 24, 0xFFFFFFFF);
    if (c.disk) Put16(bytes, h + 34, 0xFFFF);
    if (c.offset) Put32(bytes, h + 42, 0xFFFFFFFF);
    ScratchDir dir;
    WriteAll(dir / "x.zip", bytes);
    RecordingWorker w;
    w.ListUnchanged(dir / "x.zip");
    EXPECT_EQ(w.worker.ErrorCode, c.error) << w.worker.ErrorMessage;
    if (c.error != 0) {
      EXPECT_TRUE(w.worker.ZipFileName.empty());
      continue;
    }
    ASSERT_EQ(w.worker.EntryCount(), 2);
    const zip::ZipDirEntry &e = *w.worker.DirEntries[0];
    EXPECT_EQ(e.UnpackedSize64, c.wide_usize);
    EXPECT_EQ(e.PackedSize64, c.wide_csize);
    EXPECT_EQ(e.LocalHeaderOffset64, c.wide_offset);
    EXPECT_EQ(e.StartDisk64, 0u);
    EXPECT_EQ(+e.UnpackedSize, c.usize ? 0xFFFFFFFFu : 5u);
    EXPECT_EQ(+e.LocalHeaderOffset, c.offset ? 0xFFFFFFFFu : 0u);
    EXPECT_EQ(w.worker.ArchiveDataStart, 0u);  // the smallest real offset
    const zip::ZipDirEntry &b = *w.worker.DirEntries[1];
    EXPECT_EQ(b.UnpackedSize64, 5u);
    EXPECT_EQ(b.LocalHeaderOffset64, lay.local[1]);
  }
}

// Small zip64 archives as the tools write them list as Python's zipfile lists them (names, real
// sizes, CRCs) and extract through the worker and the engine.
TEST(Directory, Zip64FromTheToolsListsAndExtracts) {
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "zip64_tools"));
  const std::string a = "hello", n = ReadAll(dir / "n.txt");
  struct Tool {
    const char *archive;
    std::vector<std::pair<std::string, std::string>> files;
  } tools[] = {
      {"zip_fz.zip", {{"a.txt", a}, {"n.txt", n}}},
      {"zip_dash.zip", {{"-", "hi\n"}}},
      {"bsdtar64.zip", {{"a.txt", a}, {"n.txt", n}}},
      {"python64.zip", {{"a.txt", a}, {"n.txt", n}}},
  };
  const char *out_dir = std::getenv("QV_OUT");
  for (const Tool &t : tools) {
    SCOPED_TRACE(t.archive);
    RecordingWorker w;
    w.ListUnchanged(dir / t.archive);
    EXPECT_TRUE(w.messages.empty());
    ASSERT_EQ(w.worker.EntryCount(), static_cast<int>(t.files.size())) << w.worker.ErrorMessage;
    ExpectSameListing(WorkerListing(w.worker), PythonListing(dir / t.archive));
    for (std::size_t i = 0; i < t.files.size(); ++i) {
      EXPECT_EQ(w.worker.DirEntries[i]->EntryName, t.files[i].first);
      EXPECT_EQ(w.worker.DirEntries[i]->UnpackedSize64, t.files[i].second.size());
    }
    std::string out = dir / (std::string(t.archive) + ".out");
    std::filesystem::create_directories(out);
    w.worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
    w.worker.Password = "unused";
    w.worker.ExtrBaseDir = out;
    w.worker.ExtrOptions = 1u << zip::ExtrDirNames;
    w.worker.FSpecArgs->assign({"*.*"});
    EXPECT_EQ(zip::ExtractFiles(w.worker), 0) << w.worker.ErrorMessage;
    EXPECT_EQ(w.worker.ExtractedCount, static_cast<int>(t.files.size()));
    for (const auto &[name, data] : t.files) EXPECT_EQ(ReadAll(out + "/" + name), data) << name;
  }
}

// A file past 4 GiB (sparse: 4.5 GiB of hole in front, the offsets counting it), whose entry's
// local header and directory lie beyond 4 GiB: listed with the real positions, on the 32-bit
// build too, and extracted by the engine.
TEST(Directory, ArchivePastFourGiB) {
  const std::uint64_t base = 9ull << 29;  // 4.5 GiB
  const std::string data = "beyond four gigabytes";
  std::string t;  // the archive's bytes from base on
  auto u16 = [](std::uint16_t v) { std::string b(2, '\0'); Put16(b, 0, v); return b; };
  auto u32 = [](std::uint32_t v) { std::string b(4, '\0'); Put32(b, 0, v); return b; };
  const std::uint32_t crc = testzip::Crc32(data);
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  t += u32(0x04034B50) + u16(45) + u16(0) + u16(0) + u32(0x5A2C6000) + u32(crc) + u32(n) + u32(n) + u16(7) +
       u16(0) + "far.txt" + data;
  const std::uint64_t central = base + t.size();
  std::string extra = u16(1) + u16(8) + std::string(8, '\0');
  Put64(extra, 4, base);
  t += u32(0x02014B50) + u16(0x031E) + u16(45) + u16(0) + u16(0) + u32(0x5A2C6000) + u32(crc) + u32(n) + u32(n) +
       u16(7) + u16(static_cast<std::uint16_t>(extra.size())) + u16(0) + u16(0) + u16(0) + u32(0x81A40000) +
       u32(0xFFFFFFFF) + "far.txt" + extra;
  const std::uint64_t central_size = base + t.size() - central;
  t += Zip64Records(1, central_size, central, base + t.size());
  t += u32(0x06054B50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(static_cast<std::uint32_t>(central_size)) +
       u32(0xFFFFFFFF) + u16(0);
  ScratchDir dir;
  {
    std::ofstream(dir / "far.zip", std::ios::binary).close();
    std::filesystem::resize_file(dir / "far.zip", base);
    std::ofstream out(dir / "far.zip", std::ios::binary | std::ios::app);
    out.write(t.data(), static_cast<std::streamsize>(t.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(dir / "far.zip"), base + t.size());
  RecordingWorker w;
  w.worker.AssignZipFileName(dir / "far.zip");
  EXPECT_TRUE(w.messages.empty()) << w.worker.ErrorMessage;
  ASSERT_EQ(w.worker.EntryCount(), 1);
  EXPECT_EQ(w.worker.PhysicalFileSize, base + t.size());
  EXPECT_EQ(w.worker.ArchiveFileSize, base + t.size());
  EXPECT_EQ(w.worker.CentralDirOffset, central);
  EXPECT_FALSE(w.worker.StructureWarning);
  const zip::ZipDirEntry &e = *w.worker.DirEntries[0];
  EXPECT_EQ(+e.LocalHeaderOffset, 0xFFFFFFFFu);
  EXPECT_EQ(e.LocalHeaderOffset64, base);
  EXPECT_EQ(w.worker.ArchiveDataStart, base);
  // The engine extracts it.
  const char *out_dir = std::getenv("QV_OUT");
  w.worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
  w.worker.Password = "unused";  // an unattended worker without one warns
  std::filesystem::create_directories(dir / "out");
  w.worker.ExtrBaseDir = dir / "out";
  w.worker.ExtrOptions = 1u << zip::ExtrDirNames;
  w.worker.FSpecArgs->assign({"*.*"});
  EXPECT_EQ(zip::ExtractFiles(w.worker), 0) << w.worker.ErrorMessage;
  EXPECT_EQ(w.worker.ExtractedCount, 1);
  EXPECT_EQ(ReadAll(dir / "out/far.txt"), data);
}

}  // namespace
}  // namespace qv::testing
