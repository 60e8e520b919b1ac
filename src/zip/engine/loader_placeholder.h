// Stand-in for the engine loaders until the loader itself joins this folder: the shape the
// worker needs (an owner interface, construction by kind, the abort request). Holds no library.
#ifndef QV_ZIP_ENGINE_LOADER_PLACEHOLDER_H
#define QV_ZIP_ENGINE_LOADER_PLACEHOLDER_H

#include <cstdint>
#include <string>

namespace qv::zip {

// What a loader needs of the worker that owns it.
class LoaderOwner {
 public:
  virtual std::string LoaderDirectory() const = 0;
  virtual bool LoaderVerbose() const = 0;
  virtual void LoaderBusyCursor(bool on) = 0;
  virtual void LoaderStatus(const std::string &text) = 0;

 protected:
  ~LoaderOwner() = default;
};

class TZipLibLoader {
 public:
  TZipLibLoader(LoaderOwner *owner, uint8_t kind) : owner_(owner), kind_(kind) {}
  virtual ~TZipLibLoader() = default;
  TZipLibLoader(const TZipLibLoader &) = delete;
  TZipLibLoader &operator=(const TZipLibLoader &) = delete;
  // Nothing to abort: no library is ever held.
  void AbortRequest() {}
  bool IsLoaded() const { return false; }
  uint8_t LibKind() const { return kind_; }

 private:
  LoaderOwner *owner_;
  uint8_t kind_;
};

class TUnzEngine : public TZipLibLoader {
 public:
  explicit TUnzEngine(LoaderOwner *owner) : TZipLibLoader(owner, 0) {}
};

class TZipEngine : public TZipLibLoader {
 public:
  explicit TZipEngine(LoaderOwner *owner) : TZipLibLoader(owner, 1) {}
};

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_LOADER_PLACEHOLDER_H
