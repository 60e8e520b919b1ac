// Guards the end-record search as List reaches it: comments of every length, the trailing-data
// rule, files too short or not archives at all; and the open part's bound on every read.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "archive_fixtures.h"
#include "zip/archive/archive_part.h"
#include "zip/archive/reader_messages.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgGarbageAtEnd;
using zip::reader_message::kMsgNotValidZip;
using zip::reader_message::kMsgReadCentral;

testzip::Archive OneEntry() {
  testzip::Archive a;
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
    testzip::Archive a = OneEntry();
    a.comment.assign(c.comment_length, 'c');
    a.trailer = c.trailer;
    WriteAll(dir / "a.zip", testzip::Build(a));
    RecordingWorker r;
    r.ListUnchanged(dir / "a.zip");
    EXPECT_EQ(r.worker.EntryCount(), 1);
    EXPECT_EQ(r.worker.ArchiveComment.size(), c.comment_length);
    EXPECT_EQ(r.Has(kMsgGarbageAtEnd), c.warns);
    EXPECT_EQ(r.worker.PhysicalFileSize(), ReadAll(dir / "a.zip").size());
    EXPECT_EQ(r.worker.ArchiveFileSize(), r.worker.PhysicalFileSize() - c.trailer.size());
  }
}

TEST(EndRecord, CommentLengthPastTheEndWarnsAndCutsTheComment) {
  ScratchDir dir;
  testzip::Archive a = OneEntry();
  a.comment = "abc";
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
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
  testzip::Archive a = OneEntry();
  std::string fake(22, '\0');
  Put32(fake, 0, 0x06054B50);
  Put16(fake, 10, 3);
  Put32(fake, 12, 1000);
  a.comment = "xx" + fake + "yy";
  WriteAll(dir / "a.zip", testzip::Build(a));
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
    EXPECT_EQ(r.worker.InputHandle(), platform::kInvalidFile);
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
  WriteAll(dir / "e.zip", testzip::Build(testzip::Archive{}));
  RecordingWorker r;
  r.ListUnchanged(dir / "e.zip");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.worker.ZipFileName, dir / "e.zip");
  EXPECT_EQ(r.worker.EntryCount(), 0);
  EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
  EXPECT_EQ(r.dir_updates, 1);
}

// The part's size is taken when it opens: a file that grows while it is read (a set still being
// written, or a hostile writer racing the reader) yields no byte past it, read-ahead or not.
TEST(ArchivePart, ReadsStopAtTheBytesThePartHadWhenOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "the open part shares no write access there";
#else
  ScratchDir dir;
  const std::string path = dir / "growing.zip";
  const std::int64_t kHad = 70000;  // more than one read-ahead buffer
  { std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(kHad), 'a'); }
  zip::ArchivePart part;
  ASSERT_TRUE(part.Open(path));
  EXPECT_EQ(part.Size(), static_cast<std::uint64_t>(kHad));
  { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(5000, 'b'); }

  std::vector<char> out(10000);
  ASSERT_EQ(part.Seek(0, kHad - 10), kHad - 10);
  EXPECT_EQ(part.Read(out.data(), 100), 10);  // buffered
  EXPECT_EQ(part.Read(out.data(), 100), 0);
  EXPECT_TRUE(part.AtEnd());
  ASSERT_EQ(part.Seek(0, 1000), 1000);
  std::vector<char> all(static_cast<std::size_t>(kHad) + 5000);
  EXPECT_EQ(part.Read(all.data(), all.size()), kHad - 1000);  // direct
  EXPECT_EQ(all[static_cast<std::size_t>(kHad) - 1001], 'a');
  ASSERT_GE(part.Seek(0, kHad + 100), 0);  // a stored offset past the part
  EXPECT_EQ(part.Read(out.data(), 1), 0);

  part.Close();
  EXPECT_EQ(part.Handle(), platform::kInvalidFile);
  EXPECT_EQ(part.Read(out.data(), 1), -1);
  ASSERT_TRUE(part.Open(path));  // opened again: the new size, from the start
  EXPECT_EQ(part.Size(), static_cast<std::uint64_t>(kHad) + 5000);
  EXPECT_EQ(part.Read(out.data(), 4), 4);
  EXPECT_EQ(out[0], 'a');
#endif
}

}  // namespace
}  // namespace qv::testing
