// The engine loader against fake engine libraries: search order, version window, minimum
// version, reasons for holding the library, exec results and the abort request.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "unzeng.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/lib_loader.h"
#include "zip_engine/error_ids.h"

namespace qv::zip {
namespace {

using namespace bridge_message;

// What the fake engine's exec entry reads: a record with no strings and no callback.
UnzEngCommandRecord blank_record{};

std::string FakeDir(const std::string &name) {
  const char *root = std::getenv("QV_FAKE_ENGINES");
  return std::string(root != nullptr ? root : "") + "/" + name;
}

class FakeOwner : public LoaderOwner {
 public:
  std::string directory;
  bool verbose = false;
  int busy_depth = 0;
  int busy_calls = 0;
  std::vector<std::string> statuses;

  std::string LoaderDirectory() const override { return directory; }
  bool LoaderVerbose() const override { return verbose; }
  void LoaderBusyCursor(bool on) override {
    busy_depth += on ? 1 : -1;
    ++busy_calls;
  }
  void LoaderStatus(const std::string &text) override { statuses.push_back(text); }
};

// The fake library at path when it is loaded in this process, else null. RTLD_NOLOAD takes no
// reference of its own that outlives the check.
bool IsResident(const std::string &path) {
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

template <typename Fn>
Fn FakeControl(const std::string &path, const char *name) {
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  Fn fn = reinterpret_cast<Fn>(dlsym(h, name));
  dlclose(h);  // the loader's own reference keeps it resident
  return fn;
}

struct LoadRow {
  const char *dir;
  int32_t expected_version;  // 0: refused
  int expected_error;        // message number when refused
};

// Every row of the version checks, through an explicit load with the unzip minimum.
TEST(LibLoader, VersionWindowAndMinimum) {
  const LoadRow rows[] = {
      {"v152", 0, kMsgOldOrCorrupt},    // below the window
      {"v153", 0, kMsgOldOrCorrupt},    // in the window, below the unzip minimum: freed
      {"v177", 0, kMsgOldOrCorrupt},    // below the minimum
      {"v178", 178, 0},      {"v300", 300, 0},
      {"v301", 0, kMsgOldOrCorrupt},    // above the window
      {"noexec", 0, kMsgOldOrCorrupt},  // no exec entry: not an engine
      {"garbage", 0, kMsgLoadFailed}, // not loadable at all
  };
  for (const LoadRow &row : rows) {
    SCOPED_TRACE(row.dir);
    FakeOwner owner;
    owner.directory = FakeDir(row.dir);
    TUnzEngine loader(&owner);
    std::string lib = owner.directory + "/libunzeng.so";
    if (row.expected_version != 0) {
      EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, true), row.expected_version);
      EXPECT_TRUE(loader.IsLoaded());
      EXPECT_EQ(loader.LoadReasons(), lrExplicit);
      EXPECT_EQ(loader.LibPath(), std::filesystem::canonical(lib).string());
      EXPECT_EQ(loader.Unload(true), 0);
      EXPECT_FALSE(IsResident(lib));
      continue;
    }
    int id = 0;
    std::string message;
    try {
      loader.LoadAtLeast(kMinUnzipVersion, true);
    } catch (const Exception &e) {
      id = test::ErrorId(e);
      message = e.Message();
    }
    EXPECT_EQ(id, row.expected_error);
    // A refused library is named by its full path, one that failed to load by the path tried.
    std::string shown = row.expected_error == kMsgLoadFailed ? owner.directory + "\\libunzeng.so"
                                                    : std::filesystem::canonical(lib).string();
    EXPECT_NE(message.find(shown), std::string::npos) << message;
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.LoadReasons(), 0);
    EXPECT_EQ(loader.LibVersion(), 0);
    EXPECT_FALSE(loader.HasExecEntry());
    EXPECT_FALSE(IsResident(lib));
    EXPECT_EQ(owner.busy_depth, 0);
  }
}

TEST(LibLoader, VersionWindowAloneAccepts153) {
  FakeOwner owner;
  TZipEngine loader(&owner);
  EXPECT_EQ(loader.LoadFromPath(FakeDir("zip153") + "/libzipeng.so", true), 0);
  EXPECT_EQ(loader.LibVersion(), 153);
  EXPECT_TRUE(loader.HasExecEntry());
}

TEST(LibLoader, PrivateVersionIsRead) {
  FakeOwner owner;
  TUnzEngine loader(&owner);
  EXPECT_EQ(loader.LoadFromPath(FakeDir("v178") + "/libunzeng.so", true), 17801);
  EXPECT_EQ(loader.LibPrivVersion(), 17801);
}

TEST(LibLoader, SearchOrder) {
  // Empty directory: the bare name through the platform search (this test's run path: v200).
  {
    FakeOwner owner;
    TUnzEngine loader(&owner);
    EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, false), 200);
  }
  // A directory without the library: the bare name is tried instead, not the directory.
  {
    FakeOwner owner;
    owner.directory = FakeDir("empty");
    TUnzEngine loader(&owner);
    EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, false), 200);
  }
  // A directory beginning with "." is the executable's, not the working directory's: a decoy
  // under the working directory holds a library that must not be picked.
  {
    auto exe_dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    auto rel = "./" + std::filesystem::relative(FakeDir("v300"), exe_dir).string();
    auto scratch = std::filesystem::temp_directory_path() / ("qv_loader_cwd_" +
                                                             std::to_string(getpid()));
    auto decoy = scratch / "a" / rel;
    std::filesystem::create_directories(decoy);
    std::filesystem::copy_file(FakeDir("v178") + "/libunzeng.so", decoy / "libunzeng.so");
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(scratch / "a");
    FakeOwner owner;
    owner.directory = rel;
    TUnzEngine loader(&owner);
    EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, false), 300);
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(scratch);
  }
}

TEST(LibLoader, ReasonsHoldTheLibraryOnce) {
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  owner.verbose = true;
  std::string lib = owner.directory + "/libunzeng.so";
  TUnzEngine loader(&owner);
  EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, true), 178);  // explicit load
  EXPECT_EQ(loader.LoadAtLeast(kMinUnzipVersion, false), 178); // an extraction
  EXPECT_EQ(loader.LoadReasons(), lrExplicit | lrOperation);
  EXPECT_EQ(loader.Exec(&blank_record), 0);
  EXPECT_EQ(loader.LoadReasons(), lrExplicit | lrOperation);  // the call reason went again
  EXPECT_EQ(loader.Unload(false), 178);                        // extraction over
  EXPECT_TRUE(IsResident(lib));
  EXPECT_EQ(loader.Unload(true), 0);  // explicit unload frees it
  EXPECT_FALSE(IsResident(lib));
  std::string full = std::filesystem::canonical(lib).string();
  ASSERT_EQ(owner.statuses.size(), 2u);
  EXPECT_EQ(owner.statuses[0], "Loaded " + full);
  EXPECT_EQ(owner.statuses[1], "Unloaded " + full);
  EXPECT_EQ(owner.busy_depth, 0);
  EXPECT_EQ(loader.LibPath(), full);  // kept after the library went
}

TEST(LibLoader, ExplicitUnloadKeepsTheOperationsHold) {
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  TUnzEngine loader(&owner);
  loader.LoadAtLeast(kMinUnzipVersion, false);
  loader.LoadAtLeast(kMinUnzipVersion, true);
  EXPECT_EQ(loader.Unload(true), 178);
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_EQ(loader.Unload(false), 0);
  EXPECT_FALSE(loader.IsLoaded());
}

TEST(LibLoader, MinimumCheckFreesWhateverHeldIt) {
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  TUnzEngine loader(&owner);
  loader.LoadAtLeast(kMinUnzipVersion, true);
  EXPECT_THROW(loader.LoadAtLeast(179, false), Exception);
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.LoadReasons(), 0);
}

TEST(LibLoader, ExecResults) {
  struct Row {
    int32_t result;
    int id;
    const char *text;
  };
  const Row rows[] = {
      {5, 0, nullptr},
      {0, 0, nullptr},
      {-1, kMsgEngineAborting, "DLL Error - Aborting"},
      {-2, kMsgEngineAborting, "DLL Error - Aborting"},
      {-3, kMsgEngineBusy, "DLL Error - Busy"},
      {-4, kMsgEngineCancelled, "DLL Error - User Cancelled"},
      {-5, kMsgEngineNoMemory, "DLL Error - Not enough memory"},
      {-6, kMsgEngineBadStructure, "DLL Error - Invalid structure"},
      {-7, kMsgEngineCritical, "critical DLL Error -7"},
      {-8, kMsgHandlerException, "DLL Error - Exception in handler "},
      {-9, kMsgEngineCritical, "critical DLL Error -9"},
  };
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  std::string lib = owner.directory + "/libunzeng.so";
  TUnzEngine loader(&owner);
  loader.LoadAtLeast(kMinUnzipVersion, true);
  auto set_result = FakeControl<void (*)(int32_t)>(lib, "FakeSetResult");
  ASSERT_NE(set_result, nullptr);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.result);
    set_result(row.result);
    if (row.id == 0) {
      EXPECT_EQ(loader.Exec(&blank_record), row.result);
      continue;
    }
    try {
      loader.Exec(&blank_record);
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      EXPECT_EQ(test::ErrorId(e), row.id);
      EXPECT_EQ(e.Message(), row.text);
      EXPECT_TRUE(test::ShowsToUser(e));
    }
    EXPECT_TRUE(loader.IsLoaded());  // held for the explicit reason still
    EXPECT_EQ(loader.LoadReasons(), lrExplicit);
  }
}

TEST(LibLoader, ExecWithoutHolderLoadsAndFrees) {
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  TUnzEngine loader(&owner);
  EXPECT_EQ(loader.Exec(&blank_record), 0);
  EXPECT_FALSE(loader.IsLoaded());
}

TEST(LibLoader, AbortRequest) {
  FakeOwner owner;
  owner.directory = FakeDir("v178");
  std::string lib = owner.directory + "/libunzeng.so";
  TUnzEngine loader(&owner);
  loader.AbortRequest();  // nothing held: nothing happens
  loader.LoadAtLeast(kMinUnzipVersion, true);
  auto nulls = FakeControl<int (*)()>(lib, "FakeNullCalls");
  auto execs = FakeControl<int (*)()>(lib, "FakeExecCalls");
  int before = nulls();
  loader.AbortRequest();
  EXPECT_EQ(nulls(), before + 1);
  EXPECT_EQ(execs(), 0);
}

TEST(LibLoader, DestructorFreesTheLibrary) {
  FakeOwner owner;
  owner.directory = FakeDir("v300");
  std::string lib = owner.directory + "/libunzeng.so";
  {
    TUnzEngine loader(&owner);
    loader.LoadAtLeast(kMinUnzipVersion, true);
    EXPECT_TRUE(IsResident(lib));
  }
  EXPECT_FALSE(IsResident(lib));
}

TEST(LibLoader, FreshLoaderNamesItsLibrary) {
  TUnzEngine unz(nullptr);
  TZipEngine zip(nullptr);
  EXPECT_EQ(unz.LibPath(), "libunzeng.so");
  EXPECT_EQ(zip.LibPath(), "libzipeng.so");
  EXPECT_EQ(unz.LibKind(), 0);
  EXPECT_EQ(zip.LibKind(), 1);
  zip.AbortRequest();
  EXPECT_EQ(unz.ExtractResourceLib(), "");
}

}  // namespace
}  // namespace qv::zip
