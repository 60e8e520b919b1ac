// Guards the worker's own state: its values after construction and Reset, the password count
// clamp, EntryCount's rule, the suffix normalisation, the trailing backslash, the abort and the
// memory stream.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "reader_test_seam.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

// An unset numeric value is not the same everywhere: a new worker has ErrorCode -1, while Reset
// leaves 0.
TEST(Worker, FreshWorker) {
  TZipWorker w;
  EXPECT_EQ(w.VersionInfo, "1.78");
  EXPECT_EQ(w.VersionNumber, 178);
  EXPECT_EQ(w.PasswordReqCount, 1u);
  EXPECT_EQ(w.EntryCount(), 0);
  EXPECT_TRUE(w.FSpecArgs->empty());
  EXPECT_TRUE(w.FSpecArgsExcl->empty());
  EXPECT_FALSE(w.Active);
  EXPECT_FALSE(w.Unattended);
  EXPECT_EQ(w.AddCompLevel, 9);
  // 0x1FFFF has bits 0 to 16 set, so the whole built-in range of suffixes is on from the start.
  EXPECT_EQ(w.AddStoreSuffixes, 0x1FFFFu);
  EXPECT_EQ(w.MinFreeVolumeSize, 65536);
  EXPECT_TRUE(w.ConfirmErase);
  EXPECT_EQ(w.CodePage, cpAuto);
  EXPECT_EQ(w.HowToDelete, htdAllowUndo);
  EXPECT_EQ(w.ErrorCode, -1);
  // The worker names itself as the sender of its events until an owner puts its own address here,
  // as the component does.
  EXPECT_EQ(w.EventSender, &w);
  EXPECT_EQ(w.InputHandle(), platform::kInvalidFile);
  ASSERT_NE(w.ZipLoader, nullptr);
  ASSERT_NE(w.UnzLoader, nullptr);
  EXPECT_EQ(w.ZipLoader->LibKind(), 1);
  EXPECT_EQ(w.UnzLoader->LibKind(), 0);
  EXPECT_EQ(w.ZipStream->Size(), 0u);
  EXPECT_EQ(w.CommandRecord, nullptr);
  EXPECT_EQ(w.SFXSettings, nullptr);
}

// Only the upper end is clamped: 200 becomes 15, but 0 is stored as 0 and is not raised to the
// default of 1.
TEST(Worker, PasswordRequestCountIsClamped) {
  TZipWorker w;
  w.StorePasswordReqCount(200);
  EXPECT_EQ(w.PasswordReqCount, 15u);
  w.StorePasswordReqCount(0);
  EXPECT_EQ(w.PasswordReqCount, 0u);
  w.StorePasswordReqCount(7);
  EXPECT_EQ(w.PasswordReqCount, 7u);
}

// The number of loaded entries counts only while an archive name is set, so a lone entry without a
// name still gives 0.
TEST(Worker, EntryCountNeedsAName) {
  TZipWorker w;
  w.DirEntries.push_back(std::make_unique<ZipDirEntry>());
  EXPECT_EQ(w.EntryCount(), 0);
  w.ZipFileName = "x.zip";
  EXPECT_EQ(w.EntryCount(), 1);
  w.ClearDirEntries();
  EXPECT_TRUE(w.DirEntries.empty());
}

// A list is cut at comma, semicolon or colon, put in lower case, and each part is written as a
// dot, the part and a colon. An empty part at the start or in the middle stays as ".:", so ":gif"
// gives ".:.gif:", but a separator at the end adds nothing, so "gif;" gives ".gif:".
TEST(Worker, StoreSuffixNormalisation) {
  struct Case {
    const char *in, *list;
    bool ext;
  } cases[] = {
      {"gif,png", ".gif:.png:", true}, {".GIF;.png", ".gif:.png:", true}, {"gif;", ".gif:", true},
      {":gif", ".:.gif:", true},       {"a::b", ".a:.:.b:", true},        {"TAR", ".tar:", true},
      {"", "", false},
  };
  for (const Case &c : cases) {
    TZipWorker w;
    w.StoreExtAddStoreSuffixes(c.in);
    EXPECT_EQ(w.StoreSuffixList, c.list) << c.in;
    EXPECT_EQ((w.AddStoreSuffixes >> assEXT) & 1u, c.ext ? 1u : 0u) << c.in;
    // The assEXT bit lies above the 17 built-in bits, and setting a list must leave those as they
    // were.
    EXPECT_EQ(w.AddStoreSuffixes & 0x1FFFFu, 0x1FFFFu);
  }
  TZipWorker w;
  w.StoreExtAddStoreSuffixes("gif");
  // An empty list also clears the assEXT bit set by the call before, or the worker would go on
  // claiming a list it no longer has.
  w.StoreExtAddStoreSuffixes("");
  EXPECT_EQ(w.AddStoreSuffixes, 0x1FFFFu);
}

// An empty path stays empty, since a lone backslash would turn it into the root. A forward slash
// does not count as an ending backslash.
TEST(Worker, TrailingBackslash) {
  EXPECT_EQ(TZipWorker::WithTrailingBackslash(""), "");
  EXPECT_EQ(TZipWorker::WithTrailingBackslash("C:\\dir\\"), "C:\\dir\\");
  EXPECT_EQ(TZipWorker::WithTrailingBackslash("C:\\dir"), "C:\\dir\\");
  EXPECT_EQ(TZipWorker::WithTrailingBackslash("dir/"), "dir/\\");
  // In Shift-JIS the bytes 95 5C are one character, so looking at the last byte alone would take
  // it for a backslash and add none.
  platform::ScopedAnsiCodePage cp(platform::kCodePageShiftJis);
  EXPECT_EQ(TZipWorker::WithTrailingBackslash("C:\\\x95\x5c"), "C:\\\x95\x5c\\");  // trail byte 5C
  EXPECT_EQ(TZipWorker::WithTrailingBackslash("C:\\\x95\x5c\\"), "C:\\\x95\x5c\\");
}

// Each setting is first moved off its default; a field that Reset forgot would then keep the
// changed value and fail below.
TEST(Worker, ResetReturnsTheSettings) {
  TZipWorker w;
  w.ZipFileName = "x.zip";
  w.DirEntries.push_back(std::make_unique<ZipDirEntry>());
  w.FSpecArgs->push_back("*.txt");
  w.FSpecArgsExcl->push_back("*.bak");
  w.Password = "secret";
  w.PasswordReqCount = 9;
  w.AddCompLevel = 1;
  w.Unattended = true;
  w.Verbose = true;
  w.CodePage = cpOEM;
  w.HowToDelete = htdFinal;
  w.UseDirOnlyEntries = true;
  w.SpanOptions = 15;
  // Both figures differ from the 0 and false that ArchiveDataStart and IsSpanned must give after
  // Reset.
  ReaderTestSeam::SetReadFigures(w, 5, true);
  w.ErrorCode = reader_message::kMsgZipNotOpened;
  w.DroppedDirEntries = 3;
  w.Reset();
  EXPECT_TRUE(w.ZipFileName.empty());
  EXPECT_TRUE(w.DirEntries.empty());
  EXPECT_TRUE(w.FSpecArgs->empty());
  EXPECT_TRUE(w.FSpecArgsExcl->empty());
  EXPECT_TRUE(w.Password.empty());
  EXPECT_EQ(w.PasswordReqCount, 1u);
  EXPECT_EQ(w.AddCompLevel, 9);
  EXPECT_FALSE(w.Unattended);
  EXPECT_FALSE(w.Verbose);
  EXPECT_EQ(w.CodePage, cpAuto);
  EXPECT_EQ(w.HowToDelete, htdAllowUndo);
  EXPECT_FALSE(w.UseDirOnlyEntries);
  EXPECT_EQ(w.SpanOptions, 0u);
  EXPECT_EQ(w.ArchiveDataStart(), 0u);
  EXPECT_FALSE(w.IsSpanned());
  EXPECT_EQ(w.ErrorCode, 0);
  EXPECT_EQ(w.DroppedDirEntries, 0);
  EXPECT_FALSE(w.ShuttingDown);
  EXPECT_FALSE(w.CancelRequested);  // set during the reset, cleared by the base at its end
}

TEST(Worker, AbortEnginesRequestsCancel) {
  int changes = 0;
  // A local class cannot capture the test's variables, so the counter is handed in by pointer.
  struct Counting : TZipWorker {
    int *n;
    explicit Counting(int *count) : n(count) {}
    void SetCancel(bool v) override {
      // This counts calls, not changes of value: AbortEngines makes one through the virtual method
      // and the test makes the second.
      ++*n;
      TZipWorker::SetCancel(v);
    }
  } c(&changes);
  c.AbortEngines();
  EXPECT_TRUE(c.CancelRequested);
  c.SetCancel(true);  // unchanged value: the base is not called again
  EXPECT_TRUE(c.CancelRequested);
  EXPECT_EQ(changes, 2);
}

TEST(Worker, StreamAttachesABlockWithoutCopying) {
  TZipStream s;
  char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // The stream works on the caller's block, which must therefore outlive its use here.
  s.SetPointer(block, sizeof block);
  EXPECT_EQ(s.Size(), 8u);
  EXPECT_EQ(static_cast<const void *>(s.Memory()), static_cast<void *>(block));
  char out[3];
  EXPECT_EQ(s.Read(out, 3), 3u);
  EXPECT_EQ(std::string(out, 3), "abc");
  // Read left the position at 3; without this the write would land on "de" instead of the start.
  s.Seek(0);
  s.Write("XY", 2);
  EXPECT_EQ(block[0], 'X');  // written in place
  // Three bytes from position 7 end at 10, beyond the 8 of the block. The stream moves to its own
  // storage, taking the earlier "XY" along, and block[7] keeps its 'h'.
  s.Seek(7);
  s.Write("123", 3);  // past the end: copied into the stream's own storage
  EXPECT_EQ(s.Size(), 10u);
  EXPECT_EQ(block[7], 'h');
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.Memory()), 10), "XYcdefg123");
}

}  // namespace
}  // namespace qv::zip
