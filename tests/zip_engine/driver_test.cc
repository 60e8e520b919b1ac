// The extraction driver against a fake engine that records what it was sent: the command
// record's fields, every report of the failure table and the clean-up after every exit.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "unzeng.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/callbacks.h"
#include "zip/engine/driver.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

using namespace bridge_message;

namespace fs = std::filesystem;

// The root comes from the QV_FAKE_ENGINES environment variable. When it is unset the root is
// empty, so "v178" gives "/v178"; the null test matters because building a std::string from a null
// pointer is undefined.
std::string FakeDir(const std::string &name) {
  const char *root = std::getenv("QV_FAKE_ENGINES");
  return std::string(root != nullptr ? root : "") + "/" + name;
}

// The fake engine's controls, through the handle the loader holds (or a fresh one).
struct Fake {
  // Opening the same path as the loader yields the same loaded library, so the controls set here
  // act on the static variables the driver's exec call reads. The handle stays null when the
  // directory holds no loadable library.
  explicit Fake(const std::string &dir) : path(FakeDir(dir) + "/libunzeng.so") {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Fake() {
    if (handle != nullptr) dlclose(handle);
  }
  template <typename Fn>
  Fn Get(const char *name) {
    // The lookup result is not checked, so a caller unsure of the symbol asks for it as void *
    // first. The handle must be non-null too: glibc treats a null handle as RTLD_DEFAULT and
    // searches the whole process.
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
  // Refers to the record copy in the library's static storage, so it is valid only while the
  // library stays loaded. The string pointers inside still point at the driver's memory; read the
  // text through Str and Spec, which return copies made during the call.
  const UnzEngCommandRecord &Seen() { return *Get<const UnzEngCommandRecord *(*)()>("FakeSeenRecord")(); }
  // The fake keeps four specs and masks the index with 3, so 4 would read slot 0 again. Slots at
  // or beyond SpecCount hold an empty string.
  std::string Spec(int i) { return Get<const char *(*)(int)>("FakeSeenSpec")(i); }
  std::string Str(const char *fn) { return Get<const char *(*)()>(fn)(); }
  // Counts exec calls with a non-null record. The counter is static in the library, so it restarts
  // at zero only when the library is loaded afresh.
  int Execs() { return Get<int (*)()>("FakeExecCalls")(); }
  void SetResult(int32_t r) { Get<void (*)(int32_t)>("FakeSetResult")(r); }
  void SetCallback(int action) { Get<void (*)(int)>("FakeSetCallbackAction")(action); }
  bool Resident() {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    // This object's own reference keeps it loaded: resident means more than one holder.
    return true;
  }
  std::string path;
  void *handle;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrently running tests out of each other's directories.
    dir = fs::temp_directory_path() / ("qv_driver_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "src" / "sub");
    std::ofstream(dir / "src" / "a.txt") << "alpha";
    std::ofstream(dir / "src" / "sub" / "b.txt") << "beta";
    archive = (dir / "t.zip").string();
    // Changing into src first stores the entry names relative to it, as a.txt and sub/b.txt.
    std::string cmd = "cd '" + (dir / "src").string() + "' && zip -qr '" + archive + "' . >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    worker.SwitchActive(true);
    worker.Unattended = true;
    worker.Password = "pw";  // no unattended warning unless a test wants it
    worker.SetDLLDirectory(FakeDir("v178"));
    // Collects the reports in order of arrival, including those raised while an archive is opened,
    // so a test that counts them clears the list first.
    worker.OnMessage = [this](TObject *, int32_t code, const std::string &text) {
      reports.emplace_back(code, text);
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  void Open(const std::string &name) { worker.AssignZipFileName(name); }
  bool Reported(int32_t code) const {
    for (const auto &r : reports)
      if (r.first == code) return true;
    return false;
  }
  // Gives the first report with this code. A missing report yields an empty string, so comparing
  // with a non-empty text also fails when nothing was reported.
  std::string Text(int32_t code) const {
    for (const auto &r : reports)
      if (r.first == code) return r.second;
    return {};
  }

  fs::path dir;
  std::string archive;
  TZipWorker worker;
  std::vector<std::pair<int32_t, std::string>> reports;
};

// The fake is opened before the extraction and outlives it. Its reference keeps the library
// resident after the driver's hold is dropped, which preserves both the preset result and the
// record read afterwards.
TEST_F(DriverTest, CommandRecordFields) {
  Fake fake("v178");
  Open(archive);
  worker.ExtrBaseDir = (dir / "out").string();
  fs::create_directory(dir / "out");
  // The option names are bit positions, hence the shifts. Freshen and update are set together on
  // purpose, to show which one reaches the record.
  worker.ExtrOptions = 1u << ExtrDirNames | 1u << ExtrOverWrite | 1u << ExtrFreshen |
                       1u << ExtrUpdate;
  worker.Trace = true;
  worker.PasswordReqCount = 3;
  worker.FSpecArgs->assign({"*.txt", "sub\\*"});
  // A result of zero or more is a file count: 2 from the engine becomes ExtractedCount 2, while
  // ExtractFiles itself returns 0 for success.
  fake.SetResult(2);
  EXPECT_EQ(ExtractFiles(worker), 0);
  EXPECT_EQ(worker.ExtractedCount, 2);
  const UnzEngCommandRecord &r = fake.Seen();
  EXPECT_EQ(r.Caller, &worker);
  EXPECT_EQ(r.EngineVersion, 178);
  EXPECT_EQ(r.CallbackProc, &EngineCallback);
  EXPECT_EQ(r.TraceFlag, -1);
  EXPECT_EQ(r.VerboseFlag, -1);  // Trace implies it
  EXPECT_EQ(r.WindowHandle, 0u);
  EXPECT_EQ(r.Reserved40, -1);
  EXPECT_EQ(r.UpdateFlag, -1);
  EXPECT_EQ(r.FreshenFlag, 0);  // Update wins
  EXPECT_EQ(r.DirNamesFlag, -1);
  EXPECT_EQ(r.OverwriteFlag, -1);
  EXPECT_EQ(r.TestFlag, 0);
  EXPECT_EQ(r.PasswordReqCount, 3u);
  EXPECT_EQ(r.TailConstant, 7);
  EXPECT_EQ(r.SpecCount, 2);
  EXPECT_EQ(fake.Spec(0), "*.txt");
  EXPECT_EQ(fake.Spec(1), "sub\\*");
  EXPECT_EQ(fake.Str("FakeSeenArchive"), archive);
  EXPECT_EQ(fake.Str("FakeSeenPassword"), "pw");
  EXPECT_EQ(fake.Str("FakeSeenDir"), worker.ExtrBaseDir);
  EXPECT_TRUE(worker.FSpecArgs->empty());
  EXPECT_EQ(worker.CommandRecord, nullptr);
  EXPECT_FALSE(worker.ExtractInProgress);
  EXPECT_FALSE(worker.UnzLoader->IsLoaded());  // the operation's hold went
}

// The specs are assigned anew for each row because an extraction empties FSpecArgs. A count of 0
// stands for no filter: {"*.*", "a.txt"} sends 0, while "*.* " with its trailing space sends 1.
TEST_F(DriverTest, SpecArray) {
  struct Row {
    std::vector<std::string> lines;
    int32_t count;
  };
  const Row rows[] = {
      {{}, 0},
      {{"*.*", "a.txt"}, 0},  // a first "*.*" selects all; later lines are ignored
      {{"*.* "}, 1},           // not exactly "*.*": a spec like any other
      {{""}, 1},               // an empty spec is passed on
  };
  Fake fake("v178");
  for (const Row &row : rows) {
    Open(archive);
    *worker.FSpecArgs = row.lines;
    ExtractFiles(worker);
    EXPECT_EQ(fake.Seen().SpecCount, row.count);
  }
}

// The destination does not exist and ExtrForceDirs is set as well, so this shows that test mode
// overrides both: the missing directory is no error and is not created either.
TEST_F(DriverTest, TestModeSendsNoDirectory) {
  Fake fake("v178");
  Open(archive);
  worker.ExtrBaseDir = (dir / "missing").string();
  worker.ExtrOptions = 1u << ExtrTest | 1u << ExtrForceDirs;
  EXPECT_EQ(ExtractFiles(worker), 0);
  EXPECT_EQ(fake.Seen().ExtractDirPtr, nullptr);
  EXPECT_EQ(fake.Seen().TestFlag, -1);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Neither x nor y exists beforehand, so the parent has to be created too.
TEST_F(DriverTest, ForceDirsCreatesTheDestination) {
  Fake fake("v178");
  Open(archive);
  worker.ExtrBaseDir = (dir / "x" / "y").string();
  worker.ExtrOptions = 1u << ExtrForceDirs;
  EXPECT_EQ(ExtractFiles(worker), 0);
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
  EXPECT_EQ(fake.Execs(), 1);
}

// With Unattended set by SetUp and no password, the return value is the warning's code. The
// worker's count of 4 must show as 0 in the record and be 4 again afterwards.
TEST_F(DriverTest, UnattendedWithoutPassword) {
  Fake fake("v178");
  Open(archive);
  worker.Password.clear();
  worker.PasswordReqCount = 4;
  EXPECT_EQ(ExtractFiles(worker), kMsgUnattendedWarning);
  EXPECT_EQ(fake.Seen().PasswordReqCount, 0u);
  EXPECT_EQ(worker.PasswordReqCount, 4u);  // restored
}

// Every report of the failure table, and the state each leaves behind.
TEST_F(DriverTest, FailureTable) {
  struct Row {
    const char *name;
    const char *engine_dir;  // DLLDirectory
    // Matters only for rows whose engine gets as far as the exec call; the first two fail while
    // loading.
    int32_t exec_result;
    // Serves both as the return value of ExtractFiles and as the code of the report.
    int32_t expected;
    const char *text;  // the report's text, or null when it names a path
  };
  const Row rows[] = {
      {"engine missing", "empty-and-no-bare-name", 0, kMsgLoadFailed, "Failed to load libunzeng.so"},
      {"engine too old", "v177", 0, kMsgOldOrCorrupt, nullptr},
      {"engine busy", "v178", -3, kMsgEngineBusy, "DLL Error - Busy"},
      {"cancelled", "v178", -4, kMsgEngineCancelled, "DLL Error - User Cancelled"},
      {"critical", "v178", -7, kMsgEngineCritical, "critical DLL Error -7"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    reports.clear();
    // A directory holding no engine falls back to the bare name, which this test binary's
    // search does not find.
    worker.SetDLLDirectory(std::string(row.engine_dir).rfind("empty", 0) == 0 ? FakeDir("empty")
                                                                            : FakeDir(row.engine_dir));
    // No fake is opened for the missing engine: a loaded one would answer the bare name.
    bool missing = std::string(row.engine_dir).rfind("empty", 0) == 0;
    Fake fake(missing ? "none" : row.engine_dir);
    // The handle is tested first because a lookup through a null handle would search the whole
    // process instead of failing.
    if (fake.handle != nullptr && fake.Get<void *>("FakeSetResult") != nullptr)
      fake.SetResult(row.exec_result);
    Open(archive);
    worker.FSpecArgs->assign({"a.txt"});
    EXPECT_EQ(ExtractFiles(worker), row.expected);
    EXPECT_TRUE(Reported(row.expected));
    EXPECT_EQ(worker.ExtractedCount, 0);
    EXPECT_FALSE(worker.ExtractInProgress);
    EXPECT_FALSE(worker.UnzLoader->IsLoaded());
    EXPECT_EQ(worker.CommandRecord, nullptr);
    // Checked after the -4 row as well: a cancelled extraction must not leave a request behind
    // that would stop the next one.
    EXPECT_FALSE(worker.CancelRequested);
    if (row.text != nullptr) {
      EXPECT_EQ(Text(row.expected), row.text);
    }
  }
}

// Neither ExtrForceDirs nor ExtrTest is set here, so the absent directory is an error, found
// before the engine's exec entry is called.
TEST_F(DriverTest, MissingDestination) {
  Fake fake("v178");
  Open(archive);
  worker.ExtrBaseDir = (dir / "nope").string();
  EXPECT_EQ(ExtractFiles(worker), kMsgExtractDirMissing);
  EXPECT_EQ(Text(kMsgExtractDirMissing), "Extract directory '" + worker.ExtrBaseDir + "' must exist");
  EXPECT_EQ(fake.Execs(), 0);
  EXPECT_EQ(worker.ExtractedCount, 0);
  EXPECT_FALSE(worker.UnzLoader->IsLoaded());
  EXPECT_TRUE(worker.FSpecArgs->empty());
}

// The fake sends one callback with action 10, which reaches the overwrite handler. The handler's
// exception must not cross the C library's frames, so EngineCallback turns it into a fault code.
// The fake does not derive its result from that code, which is why -8 is set by hand.
TEST_F(DriverTest, HandlerFaultIsAppended) {
  Fake fake("v178");
  Open(archive);
  worker.OnExtractOverwrite = [](TObject *, const std::string &, bool, bool &, int32_t) {
    throw Exception("boom");
  };
  fake.SetCallback(10);
  fake.SetResult(-8);
  EXPECT_EQ(ExtractFiles(worker), kMsgHandlerException);
  EXPECT_EQ(fake.Get<int32_t (*)()>("FakeCallbackResult")(), UNZENG_CALLBACK_FAULT);
  // The text for -8 ends in "handler " with a space, and the driver appends " #10 \"boom\"", hence
  // the two spaces before the action number.
  EXPECT_EQ(Text(kMsgHandlerException), "DLL Error - Exception in handler  #10 \"boom\"");
  // These settings are static in the library and would carry over to a later test if it were still
  // loaded.
  fake.SetCallback(-1);
  fake.SetResult(0);
}

// Three ways to have nothing to extract: no name assigned, a file that does not exist, and a bare
// end-of-central-directory record. The last is written with an explicit length of 22 because its
// bytes include NULs.
TEST_F(DriverTest, NoArchive) {
  EXPECT_EQ(ExtractFiles(worker), kMsgNoZipFile);
  Open((dir / "absent.zip").string());
  // Drops whatever opening the absent file reported, so the single report counted below comes from
  // ExtractFiles.
  reports.clear();
  int32_t code = ExtractFiles(worker);
  EXPECT_NE(code, 0);
  EXPECT_EQ(reports.size(), 1u);  // the reader said why; the driver adds nothing
  // A readable archive without entries: the driver's own report.
  std::ofstream(dir / "empty.zip", std::ios::binary)
      .write("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
  Open((dir / "empty.zip").string());
  EXPECT_EQ(ExtractFiles(worker), reader_message::kMsgZipNotOpened);
}

// The explicit load and the extraction hold the library for separate reasons. One "Loaded" and one
// "Unloaded" status show that the extraction neither loaded it again nor freed it; Verbose is
// needed for these to be reported.
TEST_F(DriverTest, ExplicitLoadHoldsAcrossTheExtraction) {
  Fake fake("v178");
  worker.Verbose = true;
  EXPECT_EQ(LoadUnzipEngine(worker), 178);
  Open(archive);
  ExtractFiles(worker);
  EXPECT_TRUE(worker.UnzLoader->IsLoaded());
  EXPECT_EQ(UnloadUnzipEngine(worker), 0);
  int loaded = 0, unloaded = 0;
  for (const auto &r : reports) {
    // rfind with position 0 is a prefix test. "Unloaded " does not begin with "Loaded ", so no
    // report is counted twice.
    loaded += r.second.rfind("Loaded ", 0) == 0;
    unloaded += r.second.rfind("Unloaded ", 0) == 0;
  }
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(unloaded, 1);
}

TEST_F(DriverTest, SplitSetLeavesNoJoinedFile) {
  // A set made by zip -s; the engine sees one joined archive, which is gone afterwards,
  // whether the engine succeeded, failed or failed to load.
  std::string big = (dir / "src" / "big.bin").string();
  // Random bytes hardly compress, so 300000 of them are sure to overflow a 100k part. The set is
  // written outside src and so cannot include itself.
  std::string cmd = "head -c 300000 /dev/urandom > '" + big + "' && cd '" + (dir / "src").string() +
                    "' && zip -qr -s 100k '" + (dir / "set.zip").string() + "' . >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  fs::create_directory(dir / "tmp");
  // A directory of its own, empty at the start, makes any leftover joined file visible.
  worker.TempDir = (dir / "tmp").string();
  worker.SpanOptions |= 1u << spCompatName;  // name.z01 ... name.zip, as zip -s names them
  struct Row {
    const char *engine;
    int32_t result;
  };
  // One row for each exit: 3 files extracted, a cancel result from the engine, and an engine
  // refused for its version.
  for (const Row &row : {Row{"v178", 3}, Row{"v178", -4}, Row{"v177", 0}}) {
    SCOPED_TRACE(std::string(row.engine) + " " + std::to_string(row.result));
    Fake fake(row.engine);
    if (fake.Get<void *>("FakeSetResult") != nullptr) fake.SetResult(row.result);
    worker.SetDLLDirectory(FakeDir(row.engine));
    Open((dir / "set.zip").string());
    // Guards the premise: an archive in one part would need no joining, and the empty directory
    // below would prove nothing.
    ASSERT_GT(worker.LastDiskNumber(), 0);
    ExtractFiles(worker);
    if (row.result == 3) {
      // The fake tried to open the archive during the exec call, so 1 means the joined file was
      // there while the engine ran, although it is gone by now.
      EXPECT_EQ(fake.Get<int (*)()>("FakeSeenArchiveExisted")(), 1);
      EXPECT_NE(fake.Str("FakeSeenArchive"), (dir / "set.zip").string());
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
}

}  // namespace
}  // namespace qv::zip
