// The engine loader: search order, version window, reasons for holding the library, exec.
#include "zip/engine/lib_loader.h"

#include "platform/process.h"
#include "platform/system_state.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/engine_errors.h"

namespace qv::zip {
namespace {

struct KindNames {
  const char *file;
  const char *exec;
  const char *version;
  const char *priv_version;
};

// Index: library kind. POSIX names per the platform notes; Windows keeps the DLL names.
#if defined(_WIN32)
constexpr KindNames kNames[2] = {
    {"UNZENG.DLL", "UnzEngExec", "GetUnzEngVersion", "GetUnzEngPrivVersion"},
    {"ZIPENG.DLL", "ZipEngExec", "GetZipEngVersion", "GetZipEngPrivVersion"}};
#else
constexpr KindNames kNames[2] = {
    {"libunzeng.so", "UnzEngExec", "GetUnzEngVersion", "GetUnzEngPrivVersion"},
    {"libzipeng.so", "ZipEngExec", "GetZipEngVersion", "GetZipEngPrivVersion"}};
#endif

// Error mode that suppresses the critical-error and fault boxes during a load.
constexpr unsigned kQuietErrorMode = 3;

using namespace bridge_message;

template <typename Fn>
Fn Bind(platform::ModuleHandle module, const char *name) {
  return reinterpret_cast<Fn>(platform::FindEntry(module, name));
}

// Shows the owner's busy cursor for a scope, also when the scope is left by an exception.
class BusyScope {
 public:
  explicit BusyScope(LoaderOwner *owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->LoaderBusyCursor(true);
  }
  ~BusyScope() {
    if (owner_ != nullptr) owner_->LoaderBusyCursor(false);
  }
  BusyScope(const BusyScope &) = delete;
  BusyScope &operator=(const BusyScope &) = delete;

 private:
  LoaderOwner *owner_;
};

}  // namespace

const char *TZipLibLoader::LibraryFileName(uint8_t kind) { return kNames[kind & 1].file; }

TZipLibLoader::TZipLibLoader(LoaderOwner *owner, uint8_t kind)
    : lib_kind_(kind & 1), lib_path_(kNames[kind & 1].file), owner_(owner) {}

TZipLibLoader::~TZipLibLoader() {
  FreeLibrary();
  if (!resource_lib_path_.empty() && EngineFileExists(resource_lib_path_))
    EngineRemoveFile(resource_lib_path_);
}

void TZipLibLoader::ClearEntries() {
  exec_entry_ = nullptr;
  version_entry_ = nullptr;
  priv_version_entry_ = nullptr;
  lib_version_ = 0;
  lib_priv_version_ = 0;
}

void TZipLibLoader::FreeLibrary() {
  if (lib_handle_ != nullptr) platform::FreeModule(lib_handle_);
  lib_handle_ = nullptr;
  ClearEntries();
  load_reasons_ = 0;
}

int32_t TZipLibLoader::LoadAtLeast(int32_t min_version, bool explicit_reason) {
  Acquire(explicit_reason ? lrExplicit : lrOperation);
  int32_t result = IsLoaded() ? lib_version_ : 0;
  if (min_version > lib_version_) {
    Release(kAllLoadReasons);
    RaiseZipErrorWith(kMsgOldOrCorrupt, lib_path_);
  }
  return result;
}

int32_t TZipLibLoader::Unload(bool explicit_reason) {
  return Release(explicit_reason ? lrExplicit : lrOperation);
}

std::string TZipLibLoader::ChoosePath() const {
  if (!resource_lib_path_.empty()) return resource_lib_path_;
  std::string dir = owner_ != nullptr ? owner_->LoaderDirectory() : std::string();
  if (!dir.empty()) {
    std::string path = EngineJoinPath(dir, kNames[lib_kind_].file);
    // A directory given as "." or "..\x" is the host executable's, not the current one.
    if (dir[0] == '.') path = EngineJoinPath(platform::ExecutableDirectory(), path);
    if (EngineFileExists(path)) return path;
  }
  return kNames[lib_kind_].file;
}

int32_t TZipLibLoader::ResourceVersion() const {
  // The module carries no engine in its resources on this platform.
  return 0;
}

int32_t TZipLibLoader::Acquire(uint8_t reasons) {
  load_reasons_ |= reasons & kAllLoadReasons;
  if (IsLoaded()) return lib_version_;
  BusyScope busy(owner_);
  lib_version_ = 0;
  std::string path = ChoosePath();
  int32_t resource_version = ResourceVersion();
  int32_t priv = LoadFromPath(path, resource_version < kResourceVersionThreshold);
  if (priv < resource_version) {
    std::string unpacked = ExtractResourceLib();
    if (LoadFromPath(unpacked, false) < kResourceVersionThreshold)
      LoadFromPath(kNames[lib_kind_].file, true);
  }
  if (owner_ != nullptr && owner_->LoaderVerbose())
    owner_->LoaderStatus(EngineMessageOr(kMsgLoaded, "loaded ") + lib_path_);
  return lib_version_;
}

int32_t TZipLibLoader::LoadFromPath(const std::string &path, bool must_succeed) {
  if (IsLoaded()) {
    platform::FreeModule(lib_handle_);
    lib_handle_ = nullptr;
  }
  ClearEntries();
  platform::ModuleHandle module;
  {
    platform::ScopedErrorMode quiet(kQuietErrorMode);
    module = platform::LoadModule(path);
  }
  if (module != nullptr) {
    lib_handle_ = module;
    exec_entry_ = Bind<EngineExecFn>(module, kNames[lib_kind_].exec);
    version_entry_ = Bind<EngineVersionFn>(module, kNames[lib_kind_].version);
    priv_version_entry_ = Bind<EngineVersionFn>(module, kNames[lib_kind_].priv_version);
    lib_path_ = ModulePath();
  }
  if (module == nullptr) {
    ClearEntries();
    load_reasons_ = 0;
    if (must_succeed) RaiseZipErrorWith(kMsgLoadFailed, path);
    return 0;
  }
  if (exec_entry_ != nullptr && version_entry_ != nullptr) {
    lib_version_ = version_entry_();
    if (priv_version_entry_ != nullptr) lib_priv_version_ = priv_version_entry_();
  }
  if (lib_version_ >= kMinEngineVersion && lib_version_ <= kMaxEngineVersion)
    return lib_priv_version_;
  FreeLibrary();
  if (must_succeed) RaiseZipErrorWith(kMsgOldOrCorrupt, lib_path_);
  return 0;
}

int32_t TZipLibLoader::Release(uint8_t reasons) {
  load_reasons_ &= static_cast<uint8_t>(~reasons);
  if (load_reasons_ == 0 && IsLoaded()) {
    if (owner_ != nullptr && owner_->LoaderVerbose())
      owner_->LoaderStatus(EngineMessageOr(kMsgUnloaded, "unloaded ") + lib_path_);
    platform::FreeModule(lib_handle_);
    lib_handle_ = nullptr;
  }
  if (!IsLoaded()) FreeLibrary();
  return lib_version_;
}

int32_t TZipLibLoader::Exec(void *record) {
  Acquire(lrCall);
  // A held library always has its exec entry (LoadFromPath refuses one without); the check
  // keeps a broken invariant from becoming a call through null.
  int32_t result = exec_entry_ != nullptr ? exec_entry_(record) : -6;
  Release(lrCall);
  if (result < 0) RaiseExecError(result);
  return result;
}

void TZipLibLoader::AbortRequest() {
  if (IsLoaded() && exec_entry_ != nullptr) exec_entry_(nullptr);
}

std::string TZipLibLoader::ExtractResourceLib() {
  if (ResourceVersion() <= kResourceVersionThreshold) return {};
  // Unreachable on this platform: there are no executable resources to unpack.
  return {};
}

std::string TZipLibLoader::ModulePath() const {
  if (!IsLoaded()) return {};
  return platform::ModuleFilePath(lib_handle_);
}

}  // namespace qv::zip
