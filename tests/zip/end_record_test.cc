// Guards the end-record search as List reaches it: comments of every length, the trailing-data
// rule, files too short or not archives at all.
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "zip/archive/reader_support.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::detail::kMsgGarbageAtEnd;
using zip::detail::kMsgNotValidZip;
using zip::detail::kMsgReadCentral;

CraftArchive OneEntry() {
  CraftArchive a;
  a.entries.push_back({.name = "a.txt", .data = "hello"});
  return a;
}

struct EndCase {
  const char *what;
  std::size_t comment_length;
  std::string trailer;
  bool warns;
};

TEST(EndRecord, CommentsAndTrailersTable) {
  const EndCase cases[] = {
      {"no comment", 0, "", false},
      {"short comment", 7, "", false},
      {"longest comment", 65535, "", false},
      {"ten zero bytes behind", 10, std::string(10, '\0'), false},
      {"ten blanks and line ends behind", 10, "  \r\n  \r\n  ", false},
      {"511 zero bytes behind", 0, std::string(511, '\0'), false},
      {"ten letters behind", 10, "abcdefghij", true},
      {"600 zero bytes behind", 10, std::string(600, '\0'), true},
      {"one slash behind", 3, "/", true},
  };
  for (const EndCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    CraftArchive a = OneEntry();
    a.comment.assign(c.comment_length, 'c');
    a.trailer = c.trailer;
    WriteAll(dir / "a.zip", BuildZip(a));
    RecordingWorker r;
    r.ListUnchanged(dir / "a.zip");
    EXPECT_EQ(r.worker.EntryCount(), 1);
    EXPECT_EQ(r.worker.ArchiveComment.size(), c.comment_length);
    EXPECT_EQ(r.Has(kMsgGarbageAtEnd), c.warns);
    EXPECT_EQ(r.worker.PhysicalFileSize, ReadAll(dir / "a.zip").size());
    EXPECT_EQ(r.worker.ArchiveFileSize, r.worker.PhysicalFileSize - c.trailer.size());
  }
}

TEST(EndRecord, CommentLengthPastTheEndWarnsAndCutsTheComment) {
  ScratchDir dir;
  CraftArchive a = OneEntry();
  a.comment = "abc";
  CraftLayout lay;
  std::string bytes = BuildZip(a, &lay);
  Put16(bytes, lay.end_record + 20, 10);  // seven bytes more than the file holds
  WriteAll(dir / "a.zip", bytes);
  RecordingWorker r;
  r.ListUnchanged(dir / "a.zip");
  EXPECT_TRUE(r.Has(kMsgGarbageAtEnd));
  EXPECT_EQ(r.worker.ArchiveComment, "abc");
  EXPECT_EQ(r.worker.EntryCount(), 1);
}

TEST(EndRecord, RecordInsideTheCommentWinsWhenItIsLast) {
  // The search runs backwards, so a record-like text in the comment is taken; the directory
  // it describes is then not where it says, and the read fails instead of misreading.
  ScratchDir dir;
  CraftArchive a = OneEntry();
  std::string fake(22, '\0');
  Put32(fake, 0, 0x06054B50);
  Put16(fake, 10, 3);
  Put32(fake, 12, 1000);
  a.comment = "xx" + fake + "yy";
  WriteAll(dir / "a.zip", BuildZip(a));
  RecordingWorker r;
  r.ListUnchanged(dir / "a.zip");
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_EQ(r.worker.ErrorCode, kMsgReadCentral);  // the stated directory lies before the file's start
}

TEST(EndRecord, FilesThatHoldNoRecord) {
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"21 bytes", std::string(21, 'x')},
      {"22 bytes that are no record", std::string(22, 'x')},
      {"text file", "just some text, certainly no archive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAll(dir / "x.zip", c.bytes);
    RecordingWorker r;
    r.worker.Verbose = true;
    r.ListUnchanged(dir / "x.zip");
    EXPECT_EQ(r.messages, std::vector<std::int32_t>{kMsgNotValidZip});
    EXPECT_EQ(r.worker.ZipFileName, dir / "x.zip");  // kept: the read never started
    EXPECT_EQ(r.dir_updates, 0);
    EXPECT_EQ(r.worker.EntryCount(), 0);
    EXPECT_EQ(r.worker.InputHandle, platform::kInvalidFile);
  }
}

TEST(EndRecord, ShortFileTraceUnderVerbose) {
  ScratchDir dir;
  WriteAll(dir / "x.zip", "tiny");
  RecordingWorker r;
  r.worker.Verbose = true;
  r.worker.AssignZipFileName(dir / "x.zip");
  ASSERT_FALSE(r.status.empty());
  EXPECT_EQ(r.status.front(), "Opening EOC seek/size error 0Mb");
}

TEST(EndRecord, ArchiveOfOnlyAnEndRecord) {
  ScratchDir dir;
  WriteAll(dir / "e.zip", BuildZip(CraftArchive{}));
  RecordingWorker r;
  r.ListUnchanged(dir / "e.zip");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.worker.ZipFileName, dir / "e.zip");
  EXPECT_EQ(r.worker.EntryCount(), 0);
  EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  EXPECT_EQ(r.dir_updates, 1);
}

}  // namespace
}  // namespace qv::testing
