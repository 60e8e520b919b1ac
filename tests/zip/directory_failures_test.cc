// Guards the directory read's failures: drive errors left to the caller, a header cut short, a
// cancel, a table of damaged directories, and counts and sizes that claim more than the file
// holds. Each names the exact message and leaves no handle open.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive_fixtures.h"
#include "reader_test_seam.h"
#include "platform/drives.h"
#include "zip/archive/reader_messages.h"
#include "zip/core/zip_error.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgBadDrive;
using zip::reader_message::kMsgCanceled;
using zip::reader_message::kMsgCentralSignature;
using zip::reader_message::kMsgDriveUndefined;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgNoMemory;
using zip::reader_message::kMsgReadCentral;
using zip::reader_message::kMsgReadCentralName;
using zip::reader_message::kMsgReadComment;
using zip::reader_message::kMsgSeekReadingZip;
using zip::reader_message::kMsgStructureWarning;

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
  zip::ReaderTestSeam::SetDrive(r.worker, "\\", true);
  EXPECT_TRUE(r.worker.ReadVolumeInfo());  // no drive letter: passes
  EXPECT_GT(r.worker.DiskTotalSize(), 0);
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
  EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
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
      EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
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

}  // namespace
}  // namespace qv::testing
