// The worker's extraction on the real engine library: the memory modes, and callbacks end to
// end (overwrite questions, renamed entries, passwords from the handler, progress, a handler
// that raises).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zip/archive/reader_messages.h"
#include "zip/archive_fixtures.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/driver.h"
#include "zip/engine/worker.h"
#include "zipcrypto_archive.h"

namespace qv::zip {
namespace {

namespace fs = std::filesystem;

// Extracts small archives through a real TZipWorker and checks what lands in memory, on disk and
// in the worker's state. SetUp builds a scratch folder for each test, packs two files with the
// system's zip command and leaves an active, unattended worker. A test then names the archive (or
// passes its bytes as a stream), narrows FSpecArgs or installs handlers, and only then calls
// Extract or ExtractFiles. Numbered and plain messages collect in one shared list, and TearDown
// deletes the folder.
class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel out of each other's folders; the
    // removal below clears what an earlier run with the same id left.
    dir = fs::temp_directory_path() /
          ("qv_real_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "src" / "d");
    fs::create_directories(dir / "out");
    // The contents are 10 and 100000 bytes long, and later checks rely on these sizes.
    std::ofstream(dir / "src" / "d" / "one.txt") << "first file";
    std::ofstream(dir / "src" / "two.txt") << std::string(100000, 't');
    archive = (dir / "t.zip").string();
    // Zipping "." from inside src stores relative names, "d/one.txt" and "two.txt", which the
    // tests select and compare.
    Shell("cd '" + (dir / "src").string() + "' && zip -qr '" + archive + "' .");
    const char *out_dir = std::getenv("QV_OUT");
    worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
    worker.SwitchActive(true);
    worker.Unattended = true;
    worker.Password = "unused";
    worker.OnMessage = [this](TObject *, int32_t code, const std::string &m) {
      messages.push_back(std::to_string(code) + " " + m);
    };
    worker.ExtrBaseDir = (dir / "out").string();
    // Plain assignment leaves this as the one option set, so overwriting stays off unless a test
    // adds it.
    worker.ExtrOptions = 1u << ExtrDirNames;
  }
  void TearDown() override { fs::remove_all(dir); }
  // ASSERT_EQ returns from the function it stands in, so a failed command ends Shell but not its
  // caller.
  static void Shell(const std::string &cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  // Gives "" for a file that cannot be opened, the same as for an empty one.
  static std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
  std::string archive;
  TZipWorker worker;
  std::vector<std::string> messages;
};

TEST_F(RealEngine, OneEntryIntoMemory) {
  worker.AssignZipFileName(archive);
  worker.FSpecArgs->assign({"D\\ONE.TXT"});  // matched ignoring case, "\" as stored here
  Extract(worker, kExtractEntryToMemory, nullptr);
  EXPECT_EQ(worker.ExtractedCount, 1);
  // Must stop the test on a mismatch, since the next check reads 10 bytes straight from the
  // stream's memory.
  ASSERT_EQ(worker.ZipStream->Size(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(worker.ZipStream->Memory()), 10),
            "first file");
  EXPECT_TRUE(fs::is_empty(dir / "out"));  // nothing went to disk
  // No matching entry: the engine is not called and the stream stays empty.
  worker.FSpecArgs->assign({"absent.txt"});
  Extract(worker, kExtractEntryToMemory, nullptr);
  EXPECT_EQ(worker.ExtractedCount, 0);
  // The first extraction left 10 bytes here, so 0 shows that the old result was dropped.
  EXPECT_EQ(worker.ZipStream->Size(), 0u);
}

// An entry into memory takes its real size: a size kept in the zip64 extra (the header's field
// holds the mark) sizes the block, and one too large for the record's 32-bit output size is
// refused with a clear report before anything is reserved for it.
TEST_F(RealEngine, EntryIntoMemoryTakesTheRealSize) {
  // Builds the zip64 extra: id 1, data length 8, then the size as low and high halves. For 5 << 30
  // the halves are 0x40000000 and 1.
  auto block = [](std::uint64_t usize) {
    std::string b(12, '\0');
    testing::Put16(b, 0, 1);
    testing::Put16(b, 2, 8);
    testing::Put32(b, 4, static_cast<std::uint32_t>(usize));
    testing::Put32(b, 8, static_cast<std::uint32_t>(usize >> 32));
    return b;
  };
  testzip::Archive a;
  a.entries.push_back({.name = "wide.txt", .data = "payload", .extra = block(7)});
  a.entries.push_back({.name = "huge.txt", .data = "payload", .extra = block(5ull << 30)});
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
  // Offset 24 of a central header is the uncompressed size; all ones there sends the reader to the
  // extra for the real value.
  for (std::size_t c : lay.central) testing::Put32(bytes, c + 24, 0xFFFFFFFF);
  const std::string path = (dir / "wide.zip").string();
  testing::WriteAll(path, bytes);
  worker.AssignZipFileName(path);
  ASSERT_EQ(worker.EntryCount(), 2);
  worker.FSpecArgs->assign({"wide.txt"});
  Extract(worker, kExtractEntryToMemory, nullptr);
  EXPECT_EQ(worker.ErrorCode, 0) << worker.ErrorMessage;
  EXPECT_EQ(worker.ExtractedCount, 1);
  ASSERT_EQ(worker.ZipStream->Size(), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(worker.ZipStream->Memory()), 7), "payload");
  // This entry also holds just 7 bytes of data, so the refusal comes from its declared 5 GiB,
  // above the 32-bit limit of 4294967295.
  worker.FSpecArgs->assign({"huge.txt"});
  Extract(worker, kExtractEntryToMemory, nullptr);
  EXPECT_EQ(worker.ErrorCode, reader_message::kMsgNoMemory);
  EXPECT_EQ(worker.ExtractedCount, 0);
  EXPECT_EQ(worker.ZipStream->Size(), 0u);
}

TEST_F(RealEngine, ArchiveFromMemory) {
  std::string bytes = Slurp(archive);
  TZipStream input;
  input.Write(bytes.data(), bytes.size());
  // The block is larger than the 10-byte entry, which is why the size is checked below as a
  // minimum.
  worker.ZipStream->Write(std::string(16, '\0').data(), 16);  // the output block
  worker.FSpecArgs->assign({"d/one.txt"});
  Extract(worker, kExtractFromMemory, &input);
  // The entry is decompressed into the block ZipStream already holds.
  EXPECT_EQ(worker.ExtractedCount, 1);
  ASSERT_GE(worker.ZipStream->Size(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(worker.ZipStream->Memory()), 10),
            "first file");
  EXPECT_FALSE(worker.ExtractInProgress);
}

TEST_F(RealEngine, OverwriteQuestionAndRenames) {
  worker.AssignZipFileName(archive);
  fs::create_directories(dir / "out" / "d");
  std::ofstream(dir / "out" / "d" / "one.txt") << "keep me";
  std::vector<std::string> asked;
  worker.OnExtractOverwrite = [&](TObject *, const std::string &file, bool, bool &doit, int32_t) {
    asked.push_back(file);
    doit = false;
  };
  worker.OnSetExtName = [&](TObject *, std::string &name, bool &changed) {
    if (name == "two.txt") {
      name = "renamed.txt";
      changed = true;
    }
  };
  ExtractFiles(worker);
  // One question only: "d/one.txt" is the sole target already on disk.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("one.txt"), std::string::npos);
  EXPECT_EQ(Slurp(dir / "out" / "d" / "one.txt"), "keep me");
  EXPECT_TRUE(fs::exists(dir / "out" / "renamed.txt"));
  EXPECT_FALSE(fs::exists(dir / "out" / "two.txt"));
}

TEST_F(RealEngine, PasswordFromTheHandler) {
  std::string enc = (dir / "enc.zip").string();
  // Traditional zip encryption may check a password by a single byte, so a wrong one can pass
  // about once in 256 tries. Here "wrong" must be refused, or the second request would never come.
  Shell("cd '" + (dir / "src").string() + "' && " +
        testzip::UntilWrongPasswordFails("zip -qr -P right '" + enc + "' two.txt", enc, {"two.txt"}, "wrong"));
  worker.AssignZipFileName(enc);
  // Drops the password SetUp stored, so that it has to come from the handler.
  worker.Password.clear();
  int requests = 0;
  worker.OnPasswordError = [&](TObject *, bool is_zip, std::string &pw, const std::string &,
                               uint32_t &, TMsgDlgBtn &) {
    EXPECT_FALSE(is_zip);
    ++requests;
    pw = requests == 1 ? "wrong" : "right";
  };
  // Leaves room for the two requests needed, "wrong" and then "right".
  worker.PasswordReqCount = 3;
  EXPECT_EQ(ExtractFiles(worker), 0);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(Slurp(dir / "out" / "two.txt"), std::string(100000, 't'));
}

TEST_F(RealEngine, ProgressEvents) {
  worker.AssignZipFileName(archive);
  worker.ExtrOptions |= 1u << ExtrOverWrite;
  std::vector<std::string> started;
  int64_t batch_bytes = 0;
  worker.OnProgressDetails = [&](TObject *, TProgressDetails &d) {
    if (d.ProgressKind == ptItemStart) started.push_back(d.ItemTitle);
    if (d.ProgressKind == ptBatchBytes) batch_bytes = d.BatchBytes;
  };
  EXPECT_EQ(ExtractFiles(worker), 0);
  EXPECT_GE(started.size(), 2u);
  // 10 + 100000 bytes, the two files together; the last batch report is the one kept.
  EXPECT_EQ(batch_bytes, 100010);
  for (const auto &name : started) EXPECT_EQ(name.find('/'), std::string::npos) << name;
}

TEST_F(RealEngine, RaisingHandlerStopsTheEngine) {
  worker.AssignZipFileName(archive);
  worker.OnProgress = [](TObject *, ProgressType, const std::string &, int32_t) {
    // The exception is expected back as a return code and a message, not as a throw out of
    // ExtractFiles.
    throw Exception("handler broke");
  };
  int32_t code = ExtractFiles(worker);
  EXPECT_EQ(code, bridge_message::kMsgHandlerException);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("DLL Error - Exception in handler "), std::string::npos);
  EXPECT_NE(messages.back().find("\"handler broke\""), std::string::npos);
  // After the failure the engine must be unloaded and the cancel request cleared, so neither
  // carries over into a later operation.
  EXPECT_FALSE(worker.UnzLoader->IsLoaded());
  EXPECT_FALSE(worker.CancelRequested);
}

}  // namespace
}  // namespace qv::zip
