// Unzip through the exported C functions of the loaded library, as a host calls it: what
// QuorvaneLastError tells after each kind of failure (and after none), and calls from several
// threads at once and from inside a running call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "quorvane.h"
#include "zipcrypto_archive.h"

namespace {

namespace fs = std::filesystem;
using enginetest::File;

// The library as a host loads it, with the dialog handler below.
struct Exports {
  // Null until SetUpTestSuite has loaded the library; SetUp checks it before each test.
  void *handle = nullptr;
  void (*unzip)(const char *, const char *, const char *) = nullptr;
  int (*last_error)(char *, size_t) = nullptr;
  void (*set_handler)(QuorvaneDialogHandler, void *) = nullptr;

  // The first call, with no buffer, only asks for the length, which leaves out the terminator. The
  // second gets size() + 1 so that the terminator fits too; it lands on the string's own closing
  // null. Ask on the thread that made the call, before that thread makes another one.
  std::string LastError() const {
    int n = last_error(nullptr, 0);
    std::string text(static_cast<size_t>(n), '\0');
    last_error(text.data(), text.size() + 1);
    return text;
  }
};
Exports lib;

// The dialogs of the running test: passwords answered in turn (then Cancel), OK for the rest,
// and a hook that runs at each dialog.
std::mutex dialog_mutex;
// This and the three variables below are shared with Answer, which may run on whichever thread is
// in a call, so they are touched under dialog_mutex. SetUp resets them for each test.
std::vector<std::string> passwords;
size_t next_password = 0;
std::vector<std::string> shown;
std::function<void(const QuorvaneDialog &)> on_dialog;

// Works in two locked steps with the hook between them. The hook is copied out and run unlocked
// because it may call back into the library or read these variables, and dialog_mutex is not
// recursive. The dialog is recorded before the hook runs, and the password is picked after it, so
// a hook sees a password dialog while it is still unanswered.
int Answer(void *, const QuorvaneDialog *d) {
  std::function<void(const QuorvaneDialog &)> hook;
  {
    std::lock_guard<std::mutex> lock(dialog_mutex);
    shown.emplace_back(d->message != nullptr ? d->message : "");
    hook = on_dialog;
  }
  if (hook) hook(*d);
  std::lock_guard<std::mutex> lock(dialog_mutex);
  if (d->kind == QUORVANE_DIALOG_PASSWORD) {
    // next_password stays put on a Cancel, so it counts the passwords really handed out.
    if (next_password >= passwords.size()) return QUORVANE_RESULT_CANCEL;
    // snprintf cuts a password that is too long for the dialog's buffer and still terminates it.
    std::snprintf(d->password, d->password_size, "%s", passwords[next_password++].c_str());
  }
  return QUORVANE_RESULT_OK;
}

class UnzipExport : public ::testing::Test {
 public:
  // Runs once for the suite: the library is loaded and the handler installed a single time, and
  // the tests differ only in the globals that Answer reads.
  static void SetUpTestSuite() {
    const char *out = std::getenv("QV_OUT");
    ASSERT_NE(out, nullptr);
    // RTLD_NOW resolves the library's functions here, so an undefined one fails the load with a
    // dlerror text instead of stopping a later call. RTLD_LOCAL keeps its symbols from serving
    // other libraries, so the tests reach it through dlsym alone.
    lib.handle = dlopen((std::string(out) + "/libquorvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    *reinterpret_cast<void **>(&lib.unzip) = dlsym(lib.handle, "Unzip");
    *reinterpret_cast<void **>(&lib.last_error) = dlsym(lib.handle, "QuorvaneLastError");
    *reinterpret_cast<void **>(&lib.set_handler) = dlsym(lib.handle, "QuorvaneSetDialogHandler");
    // dlsym gives null for a name that is not exported, which is caught here before anything is
    // called through the pointer.
    ASSERT_TRUE(lib.unzip && lib.last_error && lib.set_handler);
    lib.set_handler(&Answer, nullptr);
  }

  void SetUp() override {
    // A failed ASSERT in SetUpTestSuite returns from that function only, so the handle is checked
    // again here.
    ASSERT_NE(lib.handle, nullptr);
    // The process id and test name keep runs side by side apart; remove_all clears what an earlier
    // process with the same id may have left.
    dir = fs::temp_directory_path() /
          ("qv_unzip_export_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::lock_guard<std::mutex> lock(dialog_mutex);
    passwords.clear();
    next_password = 0;
    shown.clear();
    on_dialog = nullptr;
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(dialog_mutex);
      // A hook may hold references to locals of the test body, which are gone by now, so it must
      // not outlive the test.
      on_dialog = nullptr;
    }
    fs::remove_all(dir);
  }

  // Creates the folder as well; a case that needs a missing destination must build the path
  // itself.
  fs::path Dest(const std::string &name) {
    fs::path d = dir / name;
    fs::create_directories(d);
    return d;
  }
  std::string Write(const std::string &name, const std::string &bytes) {
    enginetest::WriteFile(dir / name, bytes);
    return (dir / name).string();
  }
  int Shell(const std::string &cmd) { return enginetest::Shell(dir, cmd); }

  fs::path dir;
};

testzip::Entry Stored(const std::string &name, const std::string &content) { return File(name, content); }

// A stored entry whose recorded CRC is not the one of its bytes.
testzip::Entry BadCrc(const std::string &name) {
  testzip::Entry e = File(name, "the bytes do not match the recorded checksum");
  // Build puts this value in the headers in place of the computed CRC, so the mismatch shows only
  // once the data is read and summed.
  e.crc = 0x12345678;
  return e;
}

// A deflate entry whose first block has the reserved block type.
testzip::Entry Damaged(const std::string &name) {
  testzip::Entry e;
  e.name = name;
  e.method = 8;
  // Gives the headers a CRC and a declared size of 200, while the compressed size is the 8 bytes
  // of data.
  e.plain = std::string(200, 'd');
  // The explicit length fixes the data at 8 bytes, whatever values they hold.
  e.data = std::string("\x07\xff\xff\xff\xff\xff\xff\xff", 8);
  return e;
}

testzip::Entry Link(const std::string &name, const std::string &target) {
  testzip::Entry e = File(name, target);
  // The high 16 bits hold the Unix mode: 0120000 marks a symbolic link and 0777 its permissions.
  // The link's target is the entry's data.
  e.external = 0120777u << 16;
  return e;
}

testzip::Entry UnknownMethod(const std::string &name) {
  testzip::Entry e = File(name, "compressed with a method nobody reads");
  // Build never compresses, so the data stays plain text and only the method number changes.
  e.method = 97;
  return e;
}

struct FailureRow {
  const char *name;
  std::function<std::string(UnzipExport &)> make;  // returns the archive's path
  std::vector<std::string> passwords;
  std::string entry;   // the name the message must carry
  std::string what;    // and a word of what went wrong
  int failed;          // entries failed
  // Empty in the rows that leave it out, so it is tested before it is called.
  std::function<void(const fs::path &)> prepare;  // of the destination
};

TEST_F(UnzipExport, EachFailureIsToldWithTheEntryAndTheCount) {
  auto build = [](std::vector<testzip::Entry> entries) {
    // Captures entries by value: the parameter is gone by the time the table's loop calls make.
    return [entries](UnzipExport &t) { return t.Write("t.zip", testzip::Build(entries)); };
  };
  auto encrypted = [](UnzipExport &t) {
    // good.txt goes in without a password and the other two with one, so two entries fail and one
    // still arrives. Both encrypted names are passed on because either header could let the wrong
    // password through by chance, and that entry would then end as a CRC error. The helper removes
    // t.zip before each round, so every round builds the archive afresh.
    EXPECT_EQ(t.Shell("printf good > good.txt && printf one > a.txt && printf two > b.txt && " +
                      testzip::UntilWrongPasswordFails("zip -q t.zip good.txt && zip -q -P right t.zip a.txt b.txt",
                                                       "t.zip", {"a.txt", "b.txt"}, "wrong")),
              0);
    return (t.dir / "t.zip").string();
  };
  // Where two entries fail, the row names the first, a.txt: the message carries one entry's name
  // and the count covers the rest.
  const FailureRow rows[] = {
      {"crc error", build({Stored("good.txt", "good"), BadCrc("bad.txt")}), {}, "bad.txt", "CRC", 1},
      {"damaged data", build({Stored("good.txt", "good"), Damaged("bad.bin")}), {}, "bad.bin", "damaged", 1},
      {"unsafe name", build({Stored("good.txt", "good"), Stored("../evil.txt", "x")}), {},
       "evil.txt", "Unsafe", 1},
      {"unsafe link", build({Stored("good.txt", "good"), Link("link", "../../outside")}), {},
       "link", "Link", 1},
      {"unsupported method", build({Stored("good.txt", "good"), UnknownMethod("odd.dat")}), {},
       "odd.dat", "not supported", 1},
      {"wrong password", encrypted, {"wrong", "wrong"}, "a.txt", "password", 2},
      {"missing password", encrypted, {}, "a.txt", "password", 2},
      {"unwritable directory", build({Stored("good.txt", "good"), Stored("sub/x.txt", "x")}), {},
       "x.txt", "cannot", 1,
       [](const fs::path &dest) { enginetest::WriteFile(dest / "sub", "a file, not a folder"); }},
      {"unwritable file", build({Stored("good.txt", "good"), Stored("taken", "x")}), {}, "taken",
       "cannot", 1, [](const fs::path &dest) { fs::create_directories(dest / "taken" / "inside"); }},
  };
  int index = 0;
  for (const FailureRow &row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share this file name; removing it keeps a row whose make fails from running on the
    // archive of the row before.
    fs::remove(dir / "t.zip");
    std::string zip = row.make(*this);
    fs::path dest = Dest("out" + std::to_string(index++));
    if (row.prepare) row.prepare(dest);
    {
      // The lock ends with this block, before the call: Answer takes the same mutex, and holding
      // it across unzip would block the first dialog.
      std::lock_guard<std::mutex> lock(dialog_mutex);
      passwords = row.passwords;
      next_password = 0;
    }
    lib.unzip(zip.c_str(), dest.string().c_str(), "*.*");
    std::string told = lib.LastError();
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(told.rfind("EZipError: ", 0), 0u) << told;
    EXPECT_NE(told.find(row.entry), std::string::npos) << told;
    EXPECT_NE(told.find(row.what), std::string::npos) << told;
    // One failure gives " (1 entry failed)", two give " (2 entries failed)"; the count must close
    // the message.
    std::string count = row.failed == 1 ? " (1 entry failed)"
                                        : " (" + std::to_string(row.failed) + " entries failed)";
    EXPECT_TRUE(told.size() > count.size() && told.ends_with(count)) << told;
    // The good entry is there all the same.
    EXPECT_EQ(enginetest::ReadFile(dest / "good.txt"), "good");
  }
}

TEST_F(UnzipExport, FailuresOutsideEntriesCarryNoCount) {
  struct Row {
    const char *name;
    std::string archive, dest, what;
  };
  // A sound archive, so that the row with the missing destination can fail only for its
  // destination.
  Write("t.zip", testzip::Build({Stored("a.txt", "a")}));
  const Row rows[] = {
      {"missing archive", (dir / "absent.zip").string(), Dest("o1").string(), ""},
      {"missing destination", (dir / "t.zip").string(), (dir / "no" / "such").string(), "must exist"},
      {"no archive name", "", Dest("o2").string(), "no zip file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    lib.unzip(row.archive.c_str(), row.dest.c_str(), "*.*");
    std::string told = lib.LastError();
    EXPECT_EQ(told.rfind("EZipError: ", 0), 0u) << told;
    EXPECT_NE(told.find(row.what), std::string::npos) << told;
    // Both the singular and the plural form of the count end in these characters, so one search
    // rules out either.
    EXPECT_EQ(told.find("failed)"), std::string::npos) << told;
  }
}

TEST_F(UnzipExport, CleanAndWarningsOnlyAreNoFailure) {
  std::string good = testzip::Build({Stored("a.txt", "a"), Stored("d/b.txt", "b")});
  struct Row {
    const char *name;
    std::string bytes;
    bool warns;
  };
  // In the last row the first local header lies at 64 but is recorded at 0, and the directory's
  // recorded start is 64 too low as well. The reader has to find the shift itself, which earns a
  // warning but must not count as a failure.
  const Row rows[] = {
      {"clean", good, false},
      {"bytes after the archive", good + std::string(40, 'G'), true},
      {"directory offset off by a prefix",
       testzip::Build({.entries = {Stored("a.txt", "a"), Stored("d/b.txt", "b")},
                       .prefix = std::string(64, 'P'),
                       .offsets_corrected = false}),
       true},
  };
  int index = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string zip = Write("w" + std::to_string(index) + ".zip", row.bytes);
    fs::path dest = Dest("out" + std::to_string(index++));
    {
      std::lock_guard<std::mutex> lock(dialog_mutex);
      // The check on warnings below is about this row's dialogs alone.
      shown.clear();
    }
    lib.unzip(zip.c_str(), dest.string().c_str(), "*.*");
    EXPECT_EQ(lib.LastError(), "");
    EXPECT_EQ(enginetest::ReadFile(dest / "d" / "b.txt"), "b");
    std::lock_guard<std::mutex> lock(dialog_mutex);
    // Checked both ways: a clean archive must show nothing, and the other two must show something.
    EXPECT_EQ(!shown.empty(), row.warns);  // the warning is shown as before
    for (const std::string &m : shown) EXPECT_NE(m.find("Warning"), std::string::npos) << m;
  }
  // A later call clears what an earlier one told.
  lib.unzip("", "", "");
  EXPECT_NE(lib.LastError(), "");
  // w0.zip is the clean row's archive and out0 already holds its files, so this call also extracts
  // over existing ones.
  lib.unzip((dir / "w0.zip").string().c_str(), (dir / "out0").string().c_str(), "*.*");
  EXPECT_EQ(lib.LastError(), "");
}

TEST_F(UnzipExport, AFullDiskIsToldAndTheEntriesBeforeItCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  fs::path small = Dest("small");
  // Mounted over the folder just made. From here to umount nothing may return early, or the mount
  // would stay behind and TearDown could not remove the folder.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs";
  testzip::Entry big;
  big.name = "big";
  big.method = 8;
  // 1 MiB cannot fit in 256 KiB. Being a single repeated byte it deflates to very little, and the
  // archive itself is written outside the small disk.
  big.plain = std::string(1 << 20, 'x');
  big.data = enginetest::Deflate(big.plain);
  std::string zip = Write("t.zip", testzip::Build({Stored("first", "ok"), big, Stored("later", "never")}));
  lib.unzip(zip.c_str(), small.string().c_str(), "*.*");
  std::string told = lib.LastError();
  // Read before umount, which takes the files with it; the expectations wait until the disk is
  // gone.
  auto tree = enginetest::Tree(small);
  umount(small.c_str());
  // The entry that ran out of room must leave no partial file, and the tiny one behind it must not
  // be tried.
  EXPECT_EQ(tree, (std::vector<std::string>{"first"}));
  EXPECT_EQ(told.rfind("EZipError: ", 0), 0u) << told;
  EXPECT_NE(told.find("big"), std::string::npos) << told;
  // The entry that did not fit and the one never reached.
  EXPECT_TRUE(told.ends_with(" (2 entries failed)")) << told;
}

// Eight threads at once: every call waits for its turn and extracts everything.
TEST_F(UnzipExport, CallsFromSeveralThreadsEachComplete) {
  std::vector<testzip::Entry> entries;
  for (int i = 0; i < 60; ++i) {
    testzip::Entry e;
    e.name = "f" + std::to_string(i) + ".txt";
    e.method = 8;
    // The number at the end makes each file's content its own: f59.txt is 20000 times 'h' (59 % 26
    // is 7) followed by 59.
    e.plain = std::string(20000, static_cast<char>('a' + i % 26)) + std::to_string(i);
    e.data = enginetest::Deflate(e.plain);
    entries.push_back(e);
  }
  std::string zip = Write("t.zip", testzip::Build(entries));
  constexpr int kThreads = 8;
  std::vector<fs::path> dests;
  for (int i = 0; i < kThreads; ++i) dests.push_back(Dest("out" + std::to_string(i)));
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> told(kThreads);
  // Holds every thread until the eighth has arrived, so that the calls overlap instead of running
  // one after another as the threads start.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop goes on changing it; the rest is taken by reference and lives
    // until the joins below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      lib.unzip(zip.c_str(), dests[i].string().c_str(), "*.*");
      told[i] = lib.LastError();  // this thread's own slot
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(told[i], "");
    EXPECT_EQ(enginetest::Tree(dests[i]).size(), entries.size());
    // A plain comparison in EXPECT_TRUE keeps a failure from printing two texts of 20002 bytes.
    EXPECT_TRUE(enginetest::ReadFile(dests[i] / "f59.txt") == entries[59].plain);
  }
  std::lock_guard<std::mutex> lock(dialog_mutex);
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(shown.empty()) << shown.front();
}

// A call from a dialog of a running call, on its thread, does not wait for it (it would wait
// for ever): it is refused as busy, and the running call goes on and completes.
TEST_F(UnzipExport, ACallFromInsideARunningCallIsRefusedAsBusy) {
  // Only a.txt is encrypted, so the outer call opens a password dialog for the hook to act in,
  // while b.txt, which the nested call asks for, needs none. The refusal therefore cannot stem
  // from a password.
  ASSERT_EQ(Shell("printf one > a.txt && printf two > b.txt && zip -q -P pw t.zip a.txt && "
                  "zip -q t.zip b.txt"),
            0);
  std::string zip = (dir / "t.zip").string();
  fs::path outer = Dest("outer"), inner = Dest("inner");
  std::string inner_told;
  int nested = 0;
  {
    std::lock_guard<std::mutex> lock(dialog_mutex);
    passwords = {"pw"};
    on_dialog = [&](const QuorvaneDialog &d) {
      // Other dialogs return before nested is raised. The first password dialog finds 0 and goes
      // on; a second would skip the nested call but raise the counter to 2, which the check below
      // reports.
      if (d.kind != QUORVANE_DIALOG_PASSWORD || nested++ > 0) return;
      // Runs inside Answer, before the outer dialog has its password; Answer holds no lock here,
      // so a dialog from this call could not block on it.
      lib.unzip(zip.c_str(), inner.string().c_str(), "b.txt");
      inner_told = lib.LastError();
    };
  }
  lib.unzip(zip.c_str(), outer.string().c_str(), "*.*");
  std::string outer_told = lib.LastError();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(inner_told.rfind("EZipError: ", 0), 0u) << inner_told;
  EXPECT_NE(inner_told.find("Busy"), std::string::npos) << inner_told;
  EXPECT_TRUE(enginetest::Tree(inner).empty());
  // The outer call's own answer, not the nested one's.
  EXPECT_EQ(outer_told, "");
  // a.txt could be decrypted only if the password still reached the outer call after the nested
  // one was refused.
  EXPECT_EQ(enginetest::ReadFile(outer / "a.txt"), "one");
  EXPECT_EQ(enginetest::ReadFile(outer / "b.txt"), "two");
}

}  // namespace
