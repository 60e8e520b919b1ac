// Loaders of the engine libraries: find the unzip (or zip) engine, bind its three entry points,
// check its version, hold it while any of three reasons needs it, run its exec entry point and
// turn a negative engine result into a zip error.
#ifndef QV_ZIP_ENGINE_LIB_LOADER_H
#define QV_ZIP_ENGINE_LIB_LOADER_H

#include <cstdint>
#include <string>

#include "platform/dynlib.h"

namespace qv::zip {

// Why a loader holds its library; a set of these bits.
enum LoadReason : uint8_t { lrCall = 1, lrOperation = 2, lrExplicit = 4 };
constexpr uint8_t kAllLoadReasons = lrCall | lrOperation | lrExplicit;

// Engine versions: 178 is 1.78. A library is accepted inside the window; the unzip engine must
// further be at least kMinUnzipVersion (the component's own version).
constexpr int32_t kMinEngineVersion = 153;
constexpr int32_t kMaxEngineVersion = 300;
constexpr int32_t kMinUnzipVersion = 178;
// A resource library is preferred only when its private version passes this threshold.
constexpr int32_t kResourceVersionThreshold = 17300;

// What a loader needs of the worker that owns it. The worker outlives its loaders.
class LoaderOwner {
 public:
  // The directory the engines are looked for in first (no trailing delimiter), or empty.
  virtual std::string LoaderDirectory() const = 0;
  virtual bool LoaderVerbose() const = 0;
  virtual void LoaderBusyCursor(bool on) = 0;
  // A status message with error code 0 (never an error report).
  virtual void LoaderStatus(const std::string &text) = 0;

 protected:
  ~LoaderOwner() = default;
};

// Signatures of the entry points (standard calling convention on 32-bit Windows).
#if defined(_WIN32) && !defined(_WIN64)
#define QV_ENGINE_CALL __stdcall
#else
#define QV_ENGINE_CALL
#endif
using EngineExecFn = int32_t(QV_ENGINE_CALL *)(void *record);
using EngineVersionFn = int32_t(QV_ENGINE_CALL *)();

// One engine library. Invariant: with no library held, the entry points are null, both versions
// are 0 and no reason is set. Failures raise EZipError (kMsgLoadFailed, kMsgOldOrCorrupt, and the
// exec results' numbers for a negative exec result: bridge_messages.h); the loader catches
// nothing.
class TZipLibLoader {
 public:
  TZipLibLoader(LoaderOwner *owner, uint8_t kind);
  virtual ~TZipLibLoader();
  TZipLibLoader(const TZipLibLoader &) = delete;
  TZipLibLoader &operator=(const TZipLibLoader &) = delete;

  // Holds the library for the explicit (true) or operation (false) reason, loading it when
  // nothing held it. Raises kMsgOldOrCorrupt and frees the library, whatever else held it, when
  // its version is below min_version. Returns the version, or 0 when no library is held.
  int32_t LoadAtLeast(int32_t min_version, bool explicit_reason);
  // Drops the explicit or operation reason; returns the version, 0 once the library is freed.
  int32_t Unload(bool explicit_reason);
  int32_t Acquire(uint8_t reasons);
  int32_t Release(uint8_t reasons);
  // Runs the exec entry point with record, holding the library for the call. Returns a result
  // of 0 or more; raises for a negative one (the library stays held for the other reasons).
  int32_t Exec(void *record);
  // Sends the null record (an abort request) when a library with an exec entry is held.
  void AbortRequest();
  // Replaces any held library by the one at path. Returns the private version, or 0 when no
  // library was kept; with must_succeed a failure raises instead.
  int32_t LoadFromPath(const std::string &path, bool must_succeed);
  // Libraries carried in the module's resources: POSIX has none, so always empty.
  std::string ExtractResourceLib();
  // Full path of the loaded module, or empty.
  std::string ModulePath() const;

  bool IsLoaded() const { return lib_handle_ != nullptr; }
  bool HasExecEntry() const { return exec_entry_ != nullptr; }
  uint8_t LibKind() const { return lib_kind_; }
  uint8_t LoadReasons() const { return load_reasons_; }
  int32_t LibVersion() const { return lib_version_; }
  int32_t LibPrivVersion() const { return lib_priv_version_; }
  const std::string &LibPath() const { return lib_path_; }

  // Names by kind: 0 the unzip engine, 1 the zip engine.
  static const char *LibraryFileName(uint8_t kind);

 private:
  void ClearEntries();
  void FreeLibrary();
  std::string ChoosePath() const;
  int32_t ResourceVersion() const;

  platform::ModuleHandle lib_handle_ = nullptr;
  EngineExecFn exec_entry_ = nullptr;
  EngineVersionFn version_entry_ = nullptr;
  EngineVersionFn priv_version_entry_ = nullptr;
  uint8_t lib_kind_;
  std::string lib_path_;
  LoaderOwner *owner_;
  uint8_t load_reasons_ = 0;
  int32_t lib_version_ = 0;
  int32_t lib_priv_version_ = 0;
  std::string resource_lib_path_;
};

// The unzip engine's loader (kind 0).
class TUnzEngine : public TZipLibLoader {
 public:
  explicit TUnzEngine(LoaderOwner *owner) : TZipLibLoader(owner, 0) {}
};

// The zip engine's loader (kind 1); never loads its library in this system's flows.
class TZipEngine : public TZipLibLoader {
 public:
  explicit TZipEngine(LoaderOwner *owner) : TZipLibLoader(owner, 1) {}
};

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_LIB_LOADER_H
