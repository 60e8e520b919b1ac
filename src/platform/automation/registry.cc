// The process-wide tables of the component object model: class objects registered at run time,
// the registry of server modules, and the running-object table. Each table is guarded by one
// lock that is never held across a call into an object, so a server may register while it is
// being created or asked for its running instance.

#include <map>
#include <mutex>
#include <vector>

#include "platform/automation.h"
#include "platform/automation_system.h"
#include "platform/dynlib.h"

namespace qv::platform::automation {
namespace {

thread_local int thread_init_count = 1;

struct ClassEntry {
  uint32_t cookie;
  Guid clsid;
  Ref<ClassFactory> factory;
};

struct RunningEntry {
  uint32_t cookie;
  Guid clsid;
  Ref<Unknown> object;               // a registered active object, or
  Ref<RunningObjectSource> source;   // a source asked on each lookup
};

struct ModuleEntryRecord {
  Guid clsid;
  std::string path;
};

struct Tables {
  std::mutex mutex;
  uint32_t next_cookie = 1;
  std::vector<ClassEntry> classes;
  std::vector<RunningEntry> running;
  std::vector<ModuleEntryRecord> modules;
};

Tables &GetTables() {
  // Never destroyed: objects held here may live in modules whose code outlasts static
  // destruction order, and hosts may call from threads that run past exit.
  static Tables *tables = new Tables;
  return *tables;
}

// Loaded server modules by path. A module stays loaded for the life of the process: servers
// start threads and register exit handlers of their own that an unload would cut off.
std::mutex module_mutex;

HResult LoadModuleFactory(const std::string &path, const Guid &clsid, Ref<ClassFactory> &out) {
  std::lock_guard<std::mutex> lock(module_mutex);
  static std::map<std::string, void *> *loaded = new std::map<std::string, void *>;
  void *handle;
  auto it = loaded->find(path);
  if (it != loaded->end()) {
    handle = it->second;
  } else {
    handle = LoadModule(path);
    if (handle == nullptr) return kModuleNotFound;
    (*loaded)[path] = handle;
  }
  auto entry = reinterpret_cast<ModuleEntry>(FindEntry(handle, kModuleEntryPoint));
  if (entry == nullptr) return kErrorInModule;
  HResult hr = entry(&clsid, &kIidClassFactory, out.Out());
  if (Failed(hr)) out.Reset();
  if (Succeeded(hr) && !out) return kErrorInModule;
  return hr;
}

// The class factory that serves clsid: a registered class object, else the module's.
HResult FindFactory(const Guid &clsid, Ref<ClassFactory> &out) {
  std::string path;
  {
    Tables &t = GetTables();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const ClassEntry &e : t.classes) {
      if (e.clsid == clsid) {
        out = e.factory;
        return kOk;
      }
    }
    for (const ModuleEntryRecord &m : t.modules)
      if (m.clsid == clsid) path = m.path;
  }
  if (path.empty()) return kClassNotRegistered;
  return LoadModuleFactory(path, clsid, out);
}

// Finds the running instance of a module-served class through the module's own lookup.
class ModuleRunningSource final : public RunningObjectSource {
 public:
  explicit ModuleRunningSource(const Guid &clsid) : clsid_(clsid) {}

  HResult QueryInterface(const Guid &iid, void **out) override {
    if (iid == kIidUnknown || iid == kIidRunningObjectSource) {
      AddRef();
      *out = static_cast<RunningObjectSource *>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }

  HResult GetRunning(void **out) override {
    *out = nullptr;
    std::string path;
    {
      Tables &t = GetTables();
      std::lock_guard<std::mutex> lock(t.mutex);
      for (const ModuleEntryRecord &m : t.modules)
        if (m.clsid == clsid_) path = m.path;
    }
    if (path.empty()) return kOperationUnavailable;
    Ref<ClassFactory> factory;
    if (Failed(LoadModuleFactory(path, clsid_, factory))) return kOperationUnavailable;
    Ref<RunningObjectSource> source = Query<RunningObjectSource>(factory.Get(),
                                                                  kIidRunningObjectSource);
    if (!source) return kOperationUnavailable;
    return source->GetRunning(out);
  }

 private:
  Guid clsid_;
};

}  // namespace

void InitializeThread() { ++thread_init_count; }
void UninitializeThread() {
  if (thread_init_count > 0) --thread_init_count;
}
bool ThreadInitialized() { return thread_init_count > 0 && SystemThreadInitialized(); }

uint32_t RegisterClassObject(const Guid &clsid, ClassFactory *factory) {
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t cookie = t.next_cookie++;
  t.classes.push_back({cookie, clsid, Ref<ClassFactory>::Share(factory)});
  return cookie;
}

void RevokeClassObject(uint32_t cookie) {
  Ref<ClassFactory> released;  // released after the lock
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
    if (it->cookie == cookie) {
      released = std::move(it->factory);
      t.classes.erase(it);
      break;
    }
  }
}

void RegisterServerModule(const Guid &clsid, std::string module_path) {
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (ModuleEntryRecord &m : t.modules) {
    if (m.clsid == clsid) {
      m.path = std::move(module_path);
      return;
    }
  }
  t.modules.push_back({clsid, std::move(module_path)});
}

void UnregisterServerModule(const Guid &clsid) {
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::erase_if(t.modules, [&](const ModuleEntryRecord &m) { return m.clsid == clsid; });
}

HResult CreateInstance(const Guid &clsid, const Guid &iid, void **out, WideString *description) {
  if (out == nullptr) return kInvalidPointer;
  *out = nullptr;
  if (!ThreadInitialized()) return kNotInitialized;
  Ref<ClassFactory> factory;
  HResult hr = FindFactory(clsid, factory);
  // A class the process does not serve itself may be the system's.
  if (hr == kClassNotRegistered) return SystemCreateInstance(clsid, iid, out, description);
  if (Failed(hr)) return hr;
  factory->ClearErrorInfo();
  hr = factory->CreateInstance(iid, out);
  if (Failed(hr)) {
    *out = nullptr;
    if (description != nullptr) *description = factory->TakeErrorInfo();
  }
  return hr;
}

uint32_t RegisterActiveObject(const Guid &clsid, Unknown *object) {
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t cookie = t.next_cookie++;
  t.running.push_back({cookie, clsid, Ref<Unknown>::Share(object), nullptr});
  return cookie;
}

uint32_t RegisterRunningSource(const Guid &clsid, RunningObjectSource *source) {
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t cookie = t.next_cookie++;
  t.running.push_back({cookie, clsid, nullptr, Ref<RunningObjectSource>::Share(source)});
  return cookie;
}

uint32_t RegisterModuleRunningSource(const Guid &clsid) {
  Ref<RunningObjectSource> source = Ref<RunningObjectSource>::Adopt(new ModuleRunningSource(clsid));
  return RegisterRunningSource(clsid, source.Get());
}

void RevokeActiveObject(uint32_t cookie) {
  RunningEntry released{};  // its references go after the lock
  Tables &t = GetTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto it = t.running.begin(); it != t.running.end(); ++it) {
    if (it->cookie == cookie) {
      released = std::move(*it);
      t.running.erase(it);
      break;
    }
  }
}

HResult GetActiveObject(const Guid &clsid, void **out) {
  if (out == nullptr) return kInvalidPointer;
  *out = nullptr;
  if (!ThreadInitialized()) return kNotInitialized;
  Ref<Unknown> object;
  Ref<RunningObjectSource> source;
  {
    Tables &t = GetTables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The latest registration wins, as a newer instance does on the platform.
    for (auto it = t.running.rbegin(); it != t.running.rend(); ++it) {
      if (it->clsid == clsid) {
        object = it->object;
        source = it->source;
        break;
      }
    }
  }
  if (object) return object->QueryInterface(kIidUnknown, out);
  if (source) {
    HResult hr = source->GetRunning(out);
    if (Failed(hr)) *out = nullptr;
    return hr;
  }
  return SystemGetActiveObject(clsid, out);
}

}  // namespace qv::platform::automation
