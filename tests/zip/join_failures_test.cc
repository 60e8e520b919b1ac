// Guards the join's failures: every damaged set, output problem, cancel and missing set ends in
// its message and deletes its output, leaves the parts untouched and an existing output as it
// was; parts whose data never ends are copied once, not forever.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "archive_fixtures.h"
#include "join_fixtures.h"
#include "zip/archive/reader_messages.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgCanceled;
using zip::reader_message::kMsgCentralSignature;
using zip::reader_message::kMsgCreateOutput;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgLocalNotFound;
using zip::reader_message::kMsgLocalSignature;
using zip::reader_message::kMsgNoTempFile;
using zip::reader_message::kMsgReadArchiveComment;
using zip::reader_message::kMsgReadCentral;
using zip::reader_message::kMsgReadCentralExtra;
using zip::reader_message::kMsgReadCentralName;
using zip::reader_message::kMsgReadComment;
using zip::reader_message::kMsgReadData;
using zip::reader_message::kMsgReadDescriptor;
using zip::reader_message::kMsgReadLocalExtra;
using zip::reader_message::kMsgReadLocalName;
using zip::reader_message::kMsgSpanMarker;
using zip::reader_message::kMsgZipNotOpened;

namespace fs = std::filesystem;

// Byte surgery on the one-part set: every row ends in its message, result -7, no output.
TEST(Join, FailuresDeleteTheOutputAndLeaveTheParts) {
  using Edit = std::function<void(std::string &, const testzip::Layout &)>;
  // A row damages the set through edit, through change or through both. An empty function means
  // that step is skipped.
  struct Case {
    const char *what;
    // Works on the finished bytes, with the layout giving the offset of each header. For example,
    // the flipped bit at l.local[2] - 12 lies in the CRC of entry 1's descriptor: its 16 bytes end
    // where the next local header starts, and the first four are the signature.
    Edit edit;
    // Works on the description before it is built, so sizes and offsets in the bytes still agree
    // with each other. The rows for zip64 blocks need both steps: this one adds the extra block,
    // then edit sets the header's size to FFFFFFFF, which marks the block as needed.
    std::function<void(testzip::Archive &)> change;
    // The result is -7 for each row, so only this number shows that the join stopped at the
    // intended check and not at some other one.
    std::int32_t message;
  } cases[] = {
      {"no spanning marker", nullptr, [](testzip::Archive &a) { a.span_marker = false; }, kMsgSpanMarker},
      {"wrong local signature", [](std::string &b, const testzip::Layout &l) { b[l.local[1]] = 'X'; }, nullptr, kMsgLocalSignature},
      {"wrong central signature", [](std::string &b, const testzip::Layout &l) { b[l.central[2]] = 'X'; }, nullptr, kMsgCentralSignature},
      {"count larger than the entries", [](std::string &b, const testzip::Layout &l) { Put16(b, l.end_record + 10, 4); },
       nullptr, kMsgReadCentral},
      {"local name not in the directory", nullptr, [](testzip::Archive &a) { a.entries[2].local_name = "other.bin"; }, kMsgLocalNotFound},
      {"name longer than 255 bytes", nullptr, [](testzip::Archive &a) { a.entries[0].name = std::string(300, 'n'); }, kMsgLocalNotFound},
      {"name longer than the scratch buffer", nullptr,
       [](testzip::Archive &a) { a.entries[0].name = std::string(20000, 'n'); }, kMsgLocalNotFound},
      {"data past the end", [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[2] + 18, 0x7FFFFFFF); },
       nullptr, kMsgReadData},
      {"local extra past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.local[2] + 28, 65535); },
       nullptr, kMsgReadLocalExtra},
      {"local name past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.local[2] + 26, 65535); },
       nullptr, kMsgReadLocalName},
      {"central extra past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 30, 65535); },
       nullptr, kMsgReadCentralExtra},
      {"central comment past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 32, 65535); },
       nullptr, kMsgReadComment},
      {"central name past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 28, 65535); },
       nullptr, kMsgReadCentralName},
      {"archive comment cut short", [](std::string &b, const testzip::Layout &) { b.resize(b.size() - 5); }, nullptr, kMsgReadArchiveComment},
      // Zip64 blocks that lie: shorter than the fields the header marks, or sizes past the set.
      {"central zip64 block shorter than its marks",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.central[1] + 20, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x04\x00" "abcd", 8); }, kMsgReadCentralExtra},
      {"local zip64 block shorter than its marks",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[1] + 18, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x04\x00" "abcd", 8); }, kMsgReadLocalExtra},
      {"zip64 size past the set",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[1] + 18, 0xFFFFFFFF); Put32(b, l.local[1] + 22, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x10\x00", 4) + Le(30000, 8) + Le(std::uint64_t{1} << 40, 8); },
       kMsgReadData},
      {"data descriptor that matches no form",
       [](std::string &b, const testzip::Layout &l) { b[l.local[2] - 12] ^= 1; },
       [](testzip::Archive &a) { a.entries[1].descriptor = true; }, kMsgReadDescriptor},
      {"part beyond the last one", [](std::string &b, const testzip::Layout &l) { Put16(b, l.end_record + 6, 2); Put16(b, l.end_record + 4, 2); },
       nullptr, kMsgInputMissing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testzip::Archive a = OnePartSet();
    // Must run before Build, so that the layout filled in there describes the changed archive.
    if (c.change) c.change(a);
    RecordingWorker r;
    std::string out;
    testzip::Layout lay;
    std::string bytes = testzip::Build(a, &lay);
    // Must run after Build, since it needs the offsets in lay.
    if (c.edit) c.edit(bytes, lay);
    WriteAll(dir / "c.zip", bytes);
    // Taken after the damaged bytes are written and before the join, so any difference found later
    // comes from the join.
    PartsSnapshot before({dir / "c.zip"});
    // The option is a bit number, so it has to be shifted into the mask.
    r.worker.SpanOptions = 1u << zip::spCompatName;
    out = dir / "out.zip";
    EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
    EXPECT_EQ(r.worker.ErrorCode, c.message) << r.worker.ErrorMessage;
    // ReadSpan takes the output name by reference and empties it on failure. The check for the
    // file therefore uses the path spelled out again, not out.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
    before.ExpectUnchanged();
    // The flag must be lowered on the failure path too, not only after a completed join.
    EXPECT_FALSE(r.worker.ExtractInProgress);
  }
}

TEST(Join, OutputProblems) {
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  // One snapshot serves all rows and the parts are never rewritten, so harm done to them in one
  // row would also show in the next.
  PartsSnapshot before({dir / "c.zip"});
  struct Case {
    const char *what;
    // The extension is changed to .zip before the output is compared with the archive: c.bin
    // becomes c.zip, the very file being read, and must be refused. The last row names only a
    // directory, which leads the join to a temporary file and so to the missing TempDir.
    std::string output;
    std::string temp_dir;
    std::int32_t message;
  } cases[] = {
      {"directory that does not exist", dir / "missing/out.zip", "", kMsgCreateOutput},
      {"the archive itself", dir / "c.zip", "", kMsgCreateOutput},
      {"the archive under another extension", dir / "c.bin", "", kMsgCreateOutput},
      {"temporary directory that does not exist", dir.Path() + "/", dir / "missing", kMsgNoTempFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    r.worker.TempDir = c.temp_dir;
    // A copy, because ReadSpan may change the name it is given and the row is const.
    std::string out = c.output;
    EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
    EXPECT_EQ(r.worker.ErrorCode, c.message);
    before.ExpectUnchanged();
  }
  // An existing output is replaced; another extension becomes .zip.
  WriteAll(dir / "old.bin", "old");
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  std::string out = dir / "old.bin";
  ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0);
  // The caller learns the final name through out. The file first named, old.bin, must be gone
  // although the archive was written as old.zip.
  EXPECT_EQ(out, dir / "old.zip");
  EXPECT_FALSE(fs::exists(dir / "old.bin"));
  ExpectPeersRead(out);
}

TEST(Join, CancelAndMissingSet) {
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  int checks = 0;
  // The first four checks pass and the fifth and later ones abort, so the cancel comes after the
  // join has already passed some checks and not at the first one.
  r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = ++checks > 4; };
  std::string out = dir / "out.zip";
  EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
  EXPECT_EQ(r.worker.ErrorCode, kMsgCanceled);
  EXPECT_FALSE(fs::exists(dir / "out.zip"));
  // A new worker, so that neither the cancel callback nor the error of the first join carries
  // over.
  RecordingWorker m;
  // The name must be set again because a failed join may have emptied it.
  out = dir / "out.zip";
  // A set that cannot be opened gives -9, unlike the -7 of a join that fails or is canceled on the
  // way.
  EXPECT_EQ(m.worker.ReadSpan(dir / "none.zip", out), -9);
  EXPECT_EQ(m.worker.ErrorCode, kMsgZipNotOpened);
  EXPECT_FALSE(fs::exists(dir / "out.zip"));
}

TEST(Join, FailedJoinKeepsTheExistingOutput) {
  // The file a named output would replace stays as it was when the join fails: it goes only
  // once the joined archive is complete, whatever the output's extension.
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  struct Case {
    const char *what;
    std::string archive;
    // With kept.bin the joined archive would be named kept.zip, so the file to preserve and the
    // file to be written have different names. The old one must survive in that case too.
    const char *output;
    bool cancel;
  } cases[] = {
      {"canceled", dir / "c.zip", "kept.zip", true},
      {"canceled, another extension", dir / "c.zip", "kept.bin", true},
      {"no set", dir / "none.zip", "kept.zip", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each row, so a row does not depend on what the one before left behind.
    WriteAll(dir / c.output, "precious");
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    int checks = 0;
    // Without cancel the left side is false, so the counter stays at 0 and abort is false at each
    // check. The last row thus fails only because its set is missing.
    r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = c.cancel && ++checks > 4; };
    std::string out = dir / c.output;
    // The rows fail with different negative results, -7 when canceled and -9 without a set, so
    // only the sign is checked.
    EXPECT_LT(r.worker.ReadSpan(c.archive, out), 0);
    // An assertion that stops the test, since reading the content makes sense only if the file is
    // there.
    ASSERT_TRUE(fs::exists(dir / c.output));
    EXPECT_EQ(ReadAll(dir / c.output), "precious");
  }
}

TEST(Join, PartsWhoseDataNeverEnds) {
  // Every part claims more data than the whole set holds: the copy runs through the parts
  // once and stops at the last one, with an output no larger than the parts.
  ZipSplitSet set;
  std::string first = ReadAll(set.parts[0]);
  // The first part opens with the 4-byte spanning marker, so its local header starts at 4 and the
  // size field at 22. The value stays below FFFFFFFF, which would mark a zip64 size instead of
  // giving one.
  Put32(first, 4 + 18, 0xFFFFFFF0);  // the first local header's compressed size
  WriteAll(set.parts[0], first);
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  // The patch replaced four bytes in place, so the sum of the file sizes is the same as for the
  // undamaged set.
  std::uint64_t total = 0;
  for (const auto &p : set.parts) total += fs::file_size(p);
  std::uint64_t written = 0;
  r.worker.OnProgress = [&](zip::TObject *, zip::ProgressType type, const std::string &, int32_t size) {
    // The size arrives as a signed 32-bit number. Going through uint32_t keeps a value above
    // 0x7FFFFFFF from being sign-extended when it is added to the 64-bit sum.
    if (type == zip::ptExtraBytes) written += static_cast<std::uint32_t>(size);
  };
  std::string out = set.dir / "out.zip";
  EXPECT_EQ(r.worker.ReadSpan(set.dir / "set.zip", out), -7);
  EXPECT_EQ(r.worker.ErrorCode, kMsgReadData);
  // A copy that went round the parts again would report more bytes than all the parts hold
  // together.
  EXPECT_LE(written, total);
  EXPECT_FALSE(fs::exists(set.dir / "out.zip"));
}

}  // namespace
}  // namespace qv::testing
