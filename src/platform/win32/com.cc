// The system's component object model behind the automation layer: status texts from the
// system, the running-object table and the class registry of the system, and wrappers that let
// the layer hold and query the system's objects and subscribe to their events.
#include "platform/win32/com_bridge.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>


#include "platform/automation_system.h"
#include "platform/codepage.h"
#include "platform/win32/util.h"

namespace qv::platform::automation {
namespace {

GUID ToSystem(const Guid &g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

// Takes the stored length, so zeros inside the string survive. The BSTR is copied, not freed; a
// null one is the empty string.
WideString FromBstr(BSTR b) {
  if (b == nullptr) return {};
  return WideString(reinterpret_cast<const char16_t *>(b), SysStringLen(b));
}

// The description of the calling thread's last failure, taken from the system (empty if none).
WideString TakeSystemErrorInfo() {
  IErrorInfo *info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call finds
  // nothing. It reports "none" as S_FALSE, a success code, hence the test against S_OK.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  WideString out;
  if (SUCCEEDED(info->GetDescription(&text))) out = FromBstr(text);
  // Freeing a null BSTR is allowed, so this also covers a failed GetDescription.
  SysFreeString(text);
  info->Release();
  return out;
}

// A system object as the layer's interface. Each query wraps what the system hands out.
class SystemObject final : public Dispatch {
 public:
  // Takes over the caller's reference without adding one; the destructor gives it back.
  explicit SystemObject(IUnknown *object) : object_(object) {}
  ~SystemObject() override {
    if (object_ != nullptr) object_->Release();
  }
  // The pointer is borrowed: a caller that keeps it beyond the wrapper's life must add a
  // reference.
  IUnknown *Raw() const { return object_; }

  HResult QueryInterface(const Guid &iid, void **out) override;
  FunctionTable Table() const override { return {}; }  // members are called by their signatures

 private:
  IUnknown *object_;
};

// The layer's event sink as a system dispatch interface for the event interface's identifier.
class SinkBridge final : public IDispatch {
 public:
  SinkBridge(Unknown *sink, const GUID &event_iid) : sink_(Ref<Unknown>::Share(sink)), iid_(event_iid) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    // The event interface is answered with the plain IDispatch pointer, because a dispatch event
    // source delivers its events through Invoke.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_)) {
      AddRef();
      *out = static_cast<IDispatch *>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override {
    return E_NOTIMPL;
  }
  // Forwards only the event's dispid. The arguments are not passed on, and the source gets S_OK
  // whatever the sink returns or even when it offers no Dispatch.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                   UINT *) override {
    Ref<Dispatch> d = Query<Dispatch>(sink_.Get(), kIidDispatch);
    if (d) d->Invoke(dispid, nullptr, 0);
    return S_OK;
  }

 private:
  // Private, so that the object can only end through Release.
  ~SinkBridge() = default;
  Ref<Unknown> sink_;
  GUID iid_;
  // Starts at one for the creator, which Advise below releases once the connection point has had
  // its chance to take its own.
  LONG refs_ = 1;
};

// Holds one reference to the system's connection point. Queries are answered for the wrapper's own
// two interfaces and are not passed to the system object.
class SystemConnectionPoint final : public ConnectionPoint {
 public:
  explicit SystemConnectionPoint(IConnectionPoint *point) : point_(point) {}
  ~SystemConnectionPoint() override { point_->Release(); }
  HResult QueryInterface(const Guid &iid, void **out) override {
    if (iid == kIidUnknown || iid == kIidConnectionPoint) {
      AddRef();
      *out = static_cast<ConnectionPoint *>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  HResult Advise(Unknown *sink, uint32_t *cookie) override {
    IID iid{};
    // A point that does not tell its interface is served as a plain IDispatch.
    if (FAILED(point_->GetConnectionInterface(&iid))) iid = IID_IDispatch;
    auto *bridge = new SinkBridge(sink, iid);
    DWORD c = 0;
    HRESULT hr = point_->Advise(bridge, &c);
    // After a successful Advise the connection point's own reference keeps the bridge alive. After
    // a failed one this release is the last and deletes it.
    bridge->Release();
    *cookie = c;
    return hr;
  }
  // The cookie must come from Advise on the same connection point.
  HResult Unadvise(uint32_t cookie) override { return point_->Unadvise(cookie); }

 private:
  IConnectionPoint *point_;
};

// Reached through SystemObject::QueryInterface; turns each connection point it finds into a
// wrapper that owns the reference the system returned.
class SystemContainer final : public ConnectionPointContainer {
 public:
  explicit SystemContainer(IConnectionPointContainer *container) : container_(container) {}
  ~SystemContainer() override { container_->Release(); }
  HResult QueryInterface(const Guid &iid, void **out) override {
    if (iid == kIidUnknown || iid == kIidConnectionPointContainer) {
      AddRef();
      *out = static_cast<ConnectionPointContainer *>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  HResult FindConnectionPoint(const Guid &event_iid, void **out) override {
    *out = nullptr;
    IConnectionPoint *point = nullptr;
    GUID iid = ToSystem(event_iid);
    HRESULT hr = container_->FindConnectionPoint(iid, &point);
    // A success code without a pointer becomes kNoInterface, so that kOk guarantees an object in
    // `out`.
    if (FAILED(hr) || point == nullptr) return FAILED(hr) ? hr : kNoInterface;
    *out = static_cast<ConnectionPoint *>(new SystemConnectionPoint(point));
    return kOk;
  }

 private:
  IConnectionPointContainer *container_;
};

// Asks the system object first, then gives the new reference to a fresh wrapper. Two queries for
// the same interface therefore yield different wrappers, and their addresses cannot be compared
// for identity. Defined down here because it needs SystemContainer.
HResult SystemObject::QueryInterface(const Guid &iid, void **out) {
  *out = nullptr;
  GUID system_iid = ToSystem(iid);
  void *got = nullptr;
  HRESULT hr = object_->QueryInterface(system_iid, &got);
  if (FAILED(hr) || got == nullptr) return FAILED(hr) ? hr : kNoInterface;
  if (iid == kIidConnectionPointContainer) {
    *out = static_cast<ConnectionPointContainer *>(
        new SystemContainer(static_cast<IConnectionPointContainer *>(got)));
  } else {
    *out = static_cast<Dispatch *>(new SystemObject(static_cast<IUnknown *>(got)));
  }
  return kOk;
}

}  // namespace

IUnknown *SystemInterface(Unknown *object) {
  // The cast gives null for a null object, and also for the connection point wrappers, which are
  // not SystemObjects.
  auto *system = dynamic_cast<SystemObject *>(object);
  return system != nullptr ? system->Raw() : nullptr;
}

Ref<Dispatch> WrapSystemInterface(IUnknown *object) {
  if (object == nullptr) return nullptr;
  return Ref<Dispatch>::Adopt(new SystemObject(object));
}

void ToSystemVariant(const Variant &in, VARIANT &out) {
  // Initialises without clearing, so a value `out` already holds would leak. Until a case below
  // sets a type, the result is VT_EMPTY.
  VariantInit(&out);
  switch (in.type) {
    case VarType::kI4:
      out.vt = VT_I4;
      out.lVal = in.int_value;
      break;
    case VarType::kBstr:
      out.vt = VT_BSTR;
      // Makes a copy with an explicit length, so zeros inside the text are kept; the caller's
      // VariantClear frees it.
      out.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(in.text.data()),
                                      static_cast<UINT>(in.text.size()));
      break;
    case VarType::kError:
      out.vt = VT_ERROR;
      out.scode = in.int_value;
      break;
    case VarType::kBool:
      out.vt = VT_BOOL;
      // VARIANT_TRUE is -1, so the layer's value cannot be copied as it is.
      out.boolVal = in.bool_value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VarType::kDispatch:
    case VarType::kUnknown:
      if (IUnknown *raw = SystemInterface(in.object.Get())) {
        // VariantClear releases one reference, and SystemInterface only lends the pointer, so one
        // is added here.
        raw->AddRef();
        out.vt = in.type == VarType::kDispatch ? VT_DISPATCH : VT_UNKNOWN;
        out.punkVal = raw;
      }
      break;
    case VarType::kEmpty:
      break;
  }
}

HResult NoteSystemFailure(Dispatch *iface, HResult hr) {
  // Call it on the thread of the failed call and before further system calls, which may replace
  // the error information. It is taken, and so cleared, even when `iface` is null.
  WideString description = TakeSystemErrorInfo();
  if (iface != nullptr && !description.empty()) return iface->Fail(hr, std::move(description));
  return hr;
}

std::string SystemStatusText(HResult hr) {
  std::string text = win32::ErrorText(static_cast<DWORD>(hr));
  // rfind from position 0 tests only the start of the text. The prefix must stay the same as the
  // one win32::ErrorText uses for codes without a message.
  return text.rfind("System error ", 0) == 0 ? std::string() : text;  // the system has none
}

bool SystemAnsiToWide(std::string_view ansi, WideString &out) {
  out.clear();
  // The conversion call treats a length of zero as an error, so empty text is answered before it.
  if (ansi.empty()) return true;
  auto cp = static_cast<UINT>(AnsiCodePage());
  int size = static_cast<int>(ansi.size());
  // The first call only counts the UTF-16 units and the second fills them. With an explicit length
  // no terminating zero is added or counted.
  int n = MultiByteToWideChar(cp, 0, ansi.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, ansi.data(), size, wide.data(), n);
  out.assign(reinterpret_cast<const char16_t *>(wide.data()), wide.size());
  return true;
}

bool SystemWideToAnsi(std::u16string_view wide, std::string &out) {
  out.clear();
  if (wide.empty()) return true;
  const auto *w = reinterpret_cast<const wchar_t *>(wide.data());
  auto cp = static_cast<UINT>(AnsiCodePage());
  int size = static_cast<int>(wide.size());
  // With no flags and no default character given, the system may choose a similar character, or
  // its own default one, for what the code page lacks.
  int n = WideCharToMultiByte(cp, 0, w, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w, size, out.data(), n, nullptr, nullptr);
  return true;
}

bool SystemThreadInitialized() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // Only asks and does not initialise the thread. The call fails on a thread without an apartment;
  // which kind it has does not matter here.
  return CoGetApartmentType(&type, &qualifier) == S_OK;
}

HResult SystemGetActiveObject(const Guid &clsid, void **out) {
  *out = nullptr;
  GUID system_clsid = ToSystem(clsid);
  IUnknown *object = nullptr;
  HRESULT hr = ::GetActiveObject(system_clsid, nullptr, &object);
  // Success without an object is reported as kOperationUnavailable. Otherwise the wrapper takes
  // over the reference.
  if (FAILED(hr) || object == nullptr) return FAILED(hr) ? hr : kOperationUnavailable;
  *out = static_cast<Dispatch *>(new SystemObject(object));
  return kOk;
}

HResult SystemCreateInstance(const Guid &clsid, const Guid &iid, void **out, WideString *description) {
  *out = nullptr;
  GUID system_clsid = ToSystem(clsid), system_iid = ToSystem(iid);
  IUnknown *object = nullptr;
  // Accepts servers loaded into the process or running as a local process, not remote ones.
  HRESULT hr = CoCreateInstance(system_clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                system_iid, reinterpret_cast<void **>(&object));
  if (FAILED(hr) || object == nullptr) {
    // Taken at once, before another call replaces it. On success `description` is left untouched.
    if (description != nullptr) *description = TakeSystemErrorInfo();
    return FAILED(hr) ? hr : kNoInterface;
  }
  *out = static_cast<Dispatch *>(new SystemObject(object));
  return kOk;
}

}  // namespace qv::platform::automation
