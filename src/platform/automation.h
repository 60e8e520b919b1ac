// The component object model as this system uses it: status codes with the platform's texts,
// variants (wide string, error, Boolean, 32-bit integer, interface), reference-counted interfaces
// whose members are called by their slot in a function table with arguments passed by reference,
// connection points for events, the running-object table and the class registry, both keyed by
// class identifier, and the loading of server modules.
//
// Threading: the tables are process-wide and locked; an interface object is used by one thread at
// a time. Objects may live in a server module loaded at run time, so everything a module and the
// library share is laid out here (inline or virtual) and no call across the two relies on the
// other's global state.
#ifndef QV_PLATFORM_AUTOMATION_H
#define QV_PLATFORM_AUTOMATION_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qv::platform::automation {

// ---- Class and interface identifiers --------------------------------------------------------

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend bool operator==(const Guid &a, const Guid &b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
  std::string ToString() const;
};

// Parses the registry form "{8-4-4-4-12}"; false on anything else.
bool ParseGuid(std::string_view text, Guid &out);
// For identifiers written in code: raises std::invalid_argument on a malformed text.
Guid GuidOf(std::string_view text);

extern const Guid kIidUnknown;
extern const Guid kIidDispatch;
extern const Guid kIidClassFactory;
extern const Guid kIidConnectionPointContainer;
extern const Guid kIidConnectionPoint;

// ---- Status codes -----------------------------------------------------------------------------

using HResult = int32_t;

constexpr HResult MakeStatus(uint32_t bits) { return static_cast<HResult>(bits); }
constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = MakeStatus(0x80004001u);      // E_NOTIMPL
inline constexpr HResult kNoInterface = MakeStatus(0x80004002u);         // E_NOINTERFACE
inline constexpr HResult kInvalidPointer = MakeStatus(0x80004003u);      // E_POINTER
inline constexpr HResult kUnspecified = MakeStatus(0x80004005u);         // E_FAIL
inline constexpr HResult kUnexpected = MakeStatus(0x8000FFFFu);          // E_UNEXPECTED
inline constexpr HResult kOutOfMemory = MakeStatus(0x8007000Eu);         // E_OUTOFMEMORY
inline constexpr HResult kInvalidArgument = MakeStatus(0x80070057u);     // E_INVALIDARG
inline constexpr HResult kMemberNotFound = MakeStatus(0x80020003u);      // DISP_E_MEMBERNOTFOUND
inline constexpr HResult kParamNotFound = MakeStatus(0x80020004u);       // DISP_E_PARAMNOTFOUND
inline constexpr HResult kTypeMismatch = MakeStatus(0x80020005u);        // DISP_E_TYPEMISMATCH
inline constexpr HResult kDispException = MakeStatus(0x80020009u);       // DISP_E_EXCEPTION
inline constexpr HResult kBadParamCount = MakeStatus(0x8002000Eu);       // DISP_E_BADPARAMCOUNT
inline constexpr HResult kClassNotRegistered = MakeStatus(0x80040154u);  // REGDB_E_CLASSNOTREG
inline constexpr HResult kNoAggregation = MakeStatus(0x80040110u);       // CLASS_E_NOAGGREGATION
inline constexpr HResult kConnectNoConnection = MakeStatus(0x80040200u); // CONNECT_E_NOCONNECTION
inline constexpr HResult kOperationUnavailable = MakeStatus(0x800401E3u);// MK_E_UNAVAILABLE
inline constexpr HResult kNotInitialized = MakeStatus(0x800401F0u);      // CO_E_NOTINITIALIZED
inline constexpr HResult kErrorInModule = MakeStatus(0x800401F9u);       // CO_E_ERRORINDLL
inline constexpr HResult kServerExecFailure = MakeStatus(0x80080005u);   // CO_E_SERVER_EXEC_FAILURE
inline constexpr HResult kDisconnected = MakeStatus(0x80010108u);        // RPC_E_DISCONNECTED
inline constexpr HResult kCallTimeout = MakeStatus(0x8001011Fu);         // RPC_E_TIMEOUT
inline constexpr HResult kModuleNotFound = MakeStatus(0x8007007Eu);      // ERROR_MOD_NOT_FOUND

// The system's text for a status, in the platform's wording; "OLE error XXXXXXXX" for a code it
// has no text for.
std::string StatusText(HResult hr);

// ---- Wide strings -----------------------------------------------------------------------------

// The automation string type: UTF-16 code units.
using WideString = std::u16string;

// ANSI (UTF-8 here) to wide. A byte that does not start a valid sequence becomes U+FFFD, as the
// platform's conversion does with the default flags.
WideString AnsiToWide(std::string_view ansi);
// Wide to ANSI; an unpaired surrogate becomes U+FFFD.
std::string WideToAnsi(std::u16string_view wide);

// ---- Interfaces -------------------------------------------------------------------------------

// The base of every automation object: identity by interface identifier and a reference count.
// QueryInterface stores an added reference in *out, or null and kNoInterface.
class Unknown {
 public:
  virtual HResult QueryInterface(const Guid &iid, void **out) = 0;
  // An object that implements several interfaces by inheritance overrides both, so that all of
  // them share one count.
  virtual uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  virtual uint32_t Release() {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) Destroy();
    return left;
  }

 protected:
  Unknown() = default;
  virtual ~Unknown() = default;
  // Frees the object in the module that made it.
  virtual void Destroy() { delete this; }

 private:
  std::atomic<uint32_t> refs_{1};  // the creator holds the first reference
};

// A counted reference. Adopt() takes over a reference the caller already holds (a fresh object,
// or what QueryInterface stored).
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  static Ref Adopt(T *p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  static Ref Share(T *p) {
    if (p != nullptr) p->AddRef();
    return Adopt(p);
  }
  Ref(const Ref &o) : p_(o.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(Ref &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <typename U>
  Ref(Ref<U> o) : p_(o.Detach()) {}
  Ref &operator=(Ref o) noexcept {
    T *old = p_;
    p_ = o.p_;
    o.p_ = old;
    return *this;
  }
  ~Ref() { Reset(); }

  void Reset() {
    if (p_ != nullptr) {
      T *p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  T *Detach() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  T *Get() const { return p_; }
  T *operator->() const { return p_; }
  T &operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  void **Out() {
    Reset();
    return reinterpret_cast<void **>(&p_);
  }

 private:
  T *p_ = nullptr;
};

// Asks obj for iid and returns the interface as T, or null (with the status in *status).
template <typename T>
Ref<T> Query(Unknown *obj, const Guid &iid, HResult *status = nullptr) {
  Ref<T> out;
  HResult hr = obj == nullptr ? kInvalidPointer : obj->QueryInterface(iid, out.Out());
  if (Failed(hr)) out.Reset();
  if (status != nullptr) *status = hr;
  return out;
}

// ---- Variants ---------------------------------------------------------------------------------

enum class VarType : uint16_t {
  kEmpty = 0,     // VT_EMPTY
  kI4 = 3,        // VT_I4
  kBstr = 8,      // VT_BSTR
  kDispatch = 9,  // VT_DISPATCH
  kError = 10,    // VT_ERROR
  kBool = 11,     // VT_BOOL
  kUnknown = 13,  // VT_UNKNOWN
};

inline constexpr int16_t kVariantTrue = -1;
inline constexpr int16_t kVariantFalse = 0;

// A tagged automation value. Only the member that belongs to `type` is meaningful; an interface
// is held by a counted reference.
struct Variant {
  VarType type = VarType::kEmpty;
  int32_t int_value = 0;   // kI4 value, or the status code of kError
  int16_t bool_value = 0;  // kBool: kVariantTrue or kVariantFalse
  WideString text;         // kBstr
  Ref<Unknown> object;     // kDispatch and kUnknown

  static Variant Int(int32_t v);
  static Variant Bool(bool v);
  static Variant Error(HResult code);
  static Variant String(WideString v);
  static Variant Object(Ref<Unknown> v, VarType type = VarType::kDispatch);
  // The argument left to the server's default: error DISP_E_PARAMNOTFOUND.
  static Variant Omitted() { return Error(kParamNotFound); }
  bool IsOmitted() const { return type == VarType::kError && int_value == kParamNotFound; }
};

// ---- Dispatch interfaces and their function tables ------------------------------------------

class Dispatch;

// One member of an interface's function table. args are the member's arguments in declaration
// order, each passed by reference; a property read or a function result comes back through the
// last one.
using SlotFunction = HResult (*)(Dispatch *self, Variant *const *args, size_t count);

// The slots 0 to 6 belong to the base automation interface (identity, counting and the
// dispatch-by-identifier members); tables list them as empty entries, so that the numbers of
// the interface's own members are the positions its type library gives them.
inline constexpr int kBaseSlots = 7;

struct FunctionTable {
  const SlotFunction *slots = nullptr;
  size_t count = 0;
};

// The rich error information of the platform, kept per object so that it crosses module
// boundaries: a member that fails may describe the failure, and the caller collects that
// description with TakeErrorInfo right after the call.
class ErrorInfo {
 public:
  // Records a description for the failure about to be returned, and returns hr.
  HResult Fail(HResult hr, WideString description) {
    error_info_ = std::move(description);
    return hr;
  }
  void ClearErrorInfo() { error_info_.clear(); }
  // The description recorded by the last failing member (empty when none), and clears it.
  WideString TakeErrorInfo() {
    WideString out;
    out.swap(error_info_);
    return out;
  }

 private:
  WideString error_info_;
};

// An automation interface.
class Dispatch : public Unknown, public ErrorInfo {
 public:
  virtual FunctionTable Table() const = 0;
  // Late-bound call by dispatch identifier; events arrive this way.
  virtual HResult Invoke(int32_t /*dispid*/, Variant *const * /*args*/, size_t /*count*/) {
    return kMemberNotFound;
  }
};

// Calls the member at slot of iface's function table. Empty or out-of-range slots give
// kMemberNotFound. The object's error information is cleared first.
HResult CallSlot(Dispatch *iface, int slot, Variant *const *args, size_t count);

// ---- Events -----------------------------------------------------------------------------------

class ConnectionPoint : public Unknown {
 public:
  // Subscribes sink; *cookie identifies the subscription for Unadvise.
  virtual HResult Advise(Unknown *sink, uint32_t *cookie) = 0;
  virtual HResult Unadvise(uint32_t cookie) = 0;
};

class ConnectionPointContainer : public Unknown {
 public:
  virtual HResult FindConnectionPoint(const Guid &event_iid, void **out) = 0;
};

// ---- Class factories, the class registry and the running-object table ---------------------

class ClassFactory : public Unknown, public ErrorInfo {
 public:
  virtual HResult CreateInstance(const Guid &iid, void **out) = 0;
};

// The entry point a server module exports under kModuleEntryPoint: stores in *out an added
// reference to the class factory for clsid (iid is kIidClassFactory), or returns
// kClassNotRegistered.
using ModuleEntry = HResult (*)(const Guid *clsid, const Guid *iid, void **out);
inline constexpr const char *kModuleEntryPoint = "QvGetClassObject";

// The component object model must be initialised on the calling thread before objects are
// located or created. A POSIX host has no call to do so, so every thread starts initialised;
// UninitializeThread/InitializeThread nest as the platform's calls do.
void InitializeThread();
void UninitializeThread();
bool ThreadInitialized();

// A class object registered by a running server; it comes before the registry of modules.
// Returns a cookie for RevokeClassObject.
uint32_t RegisterClassObject(const Guid &clsid, ClassFactory *factory);
void RevokeClassObject(uint32_t cookie);

// The registry: clsid is served by the module at module_path, loaded with the system's loader
// the first time an instance is created and kept loaded for the life of the process. Replaces an
// earlier entry for clsid.
void RegisterServerModule(const Guid &clsid, std::string module_path);
void UnregisterServerModule(const Guid &clsid);

// Creates an instance of clsid and asks it for iid: a registered class object first, else the
// registry's module. kClassNotRegistered when neither serves clsid. When the class factory
// described its failure, the description goes to *description.
HResult CreateInstance(const Guid &clsid, const Guid &iid, void **out,
                       WideString *description = nullptr);

// A source of running objects: answers the running-object lookup for a class whose running
// instance is found on demand (an outside process, for example).
class RunningObjectSource : public Unknown {
 public:
  virtual HResult GetRunning(void **out_unknown) = 0;
};

// The running-object table. An active object is held until revoked; a source is asked each
// time. Both return a cookie for RevokeActiveObject.
uint32_t RegisterActiveObject(const Guid &clsid, Unknown *object);
uint32_t RegisterRunningSource(const Guid &clsid, RunningObjectSource *source);
void RevokeActiveObject(uint32_t cookie);

// The running object registered under clsid (an added reference in *out), or
// kOperationUnavailable.
HResult GetActiveObject(const Guid &clsid, void **out);

// The module registry's source of running objects for clsid: the module's class factory asked
// for kIidRunningObjectSource. Registered by RegisterServerModule's callers that want it.
extern const Guid kIidRunningObjectSource;
uint32_t RegisterModuleRunningSource(const Guid &clsid);

}  // namespace qv::platform::automation

#endif  // QV_PLATFORM_AUTOMATION_H
