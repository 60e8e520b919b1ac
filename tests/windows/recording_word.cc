// The recording server's objects: a function table per interface, filled by slot.
#include "recording_word.h"

#include <cstdio>

#include "convert/convert.h"

namespace qv_test {

// The class identifier under which the tests register the factory and, in one case, the running
// object.
const CLSID kWordClass = {0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The application's own interface; ObjectQueryInterface grants it to the application object and to
// no other.
const IID kWordApplication = {0x00020970, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Every slot number used in Tables must stay below this, or the assignment would write past the
// array.
constexpr int kTableSize = 200;

}  // namespace

std::string Narrow(const wchar_t *w, UINT n) {
  std::string out;
  for (UINT i = 0; i < n; ++i) {
    if (w[i] < 0x80) {
      out += static_cast<char>(w[i]);
    } else {
      // Room for the backslash, the "u", four hex digits and the terminator, as wchar_t has 16
      // bits on Windows.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(w[i]));
      out += buf;
    }
  }
  return out;
}

namespace {

std::string Describe(const VARIANT *v) {
  switch (v->vt) {
    // SysStringLen gives 0 for a null string, which is therefore recorded as "s:".
    case VT_BSTR: return "s:" + Narrow(v->bstrVal, SysStringLen(v->bstrVal));
    // An optional argument is left out by passing VT_ERROR with DISP_E_PARAMNOTFOUND; any other
    // error code is recorded as "error".
    case VT_ERROR: return v->scode == DISP_E_PARAMNOTFOUND ? "omitted" : "error";
    // True is -1 in a VARIANT, so the test is for non-zero rather than for 1.
    case VT_BOOL: return v->boolVal ? "true" : "false";
    case VT_I4: return "i:" + std::to_string(v->lVal);
    default: return "vt" + std::to_string(v->vt);
  }
}

std::string Join(std::initializer_list<const VARIANT *> args) {
  std::string out;
  // The comma depends on what is already there. This works because no description is empty.
  for (const VARIANT *v : args) out += (out.empty() ? "" : ",") + Describe(v);
  return out;
}

// An interface pointer here is the address of an Object, whose first member is the function table,
// as a caller of the interface expects.
Server *Of(IUnknown *self) { return reinterpret_cast<Object *>(self)->server; }

HRESULT STDMETHODCALLTYPE ObjectQueryInterface(IUnknown *self, REFIID iid, void **out) {
  Object *o = reinterpret_cast<Object *>(self);
  // The three objects share this function, so the application is recognised by its address inside
  // the server.
  bool app = o == &o->server->app;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || (app && IsEqualIID(iid, kWordApplication))) {
    // Counted only on success; a refused interface leaves a null pointer and the count unchanged.
    ++o->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE AddRef(IUnknown *self) { return static_cast<ULONG>(++reinterpret_cast<Object *>(self)->refs); }
// Nothing is freed at zero, because the objects are members of their Server. The counts exist for
// the tests to compare.
ULONG STDMETHODCALLTYPE Release(IUnknown *self) { return static_cast<ULONG>(--reinterpret_cast<Object *>(self)->refs); }
HRESULT STDMETHODCALLTYPE GetTypeInfoCount(IUnknown *, UINT *n) {
  *n = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetTypeInfo(IUnknown *, UINT, LCID, void **) { return E_NOTIMPL; }
// Neither names nor Invoke work on this server, so a caller gets anywhere only through the
// interface slots.
HRESULT STDMETHODCALLTYPE GetIDsOfNames(IUnknown *, REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Invoke(IUnknown *, DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                 UINT *) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Documents(IUnknown *self, IDispatch **out) {
  Server *s = Of(self);
  s->Record("Documents");
  // The pointer handed out carries a reference that the caller must release.
  ++s->documents.refs;
  *out = reinterpret_cast<IDispatch *>(&s->documents);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ActiveDocument(IUnknown *self, IDispatch **out) {
  Server *s = Of(self);
  s->Record("ActiveDocument");
  // The same object that Open returns, so both references add up in one count.
  ++s->document.refs;
  *out = reinterpret_cast<IDispatch *>(&s->document);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Version(IUnknown *self, BSTR *out) {
  Server *s = Of(self);
  s->Record("Version");
  *out = SysAllocStringLen(s->version.data(), static_cast<UINT>(s->version.size()));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Quit(IUnknown *self, VARIANT *a, VARIANT *b, VARIANT *c) {
  Of(self)->Record("Quit(" + Join({a, b, c}) + ")");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Open(IUnknown *self, VARIANT *a1, VARIANT *a2, VARIANT *a3, VARIANT *a4, VARIANT *a5,
                               VARIANT *a6, VARIANT *a7, VARIANT *a8, VARIANT *a9, VARIANT *a10, IDispatch **out) {
  Server *s = Of(self);
  s->Record("Open(" + Join({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10}) + ")");
  // The call is recorded before it fails, so a test still sees the attempt and its arguments.
  if (FAILED(s->open_status)) {
    *out = nullptr;
    ICreateErrorInfo *create = nullptr;
    // With no error text set, the status goes back alone.
    if (!s->open_error.empty() && SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetDescription(const_cast<wchar_t *>(s->open_error.c_str()));
      IErrorInfo *info = nullptr;
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void **>(&info));
      // The error object is stored for the calling thread with a reference of its own, so both
      // local references are released afterwards.
      SetErrorInfo(0, info);
      info->Release();
      create->Release();
    }
    return s->open_status;
  }
  ++s->document.refs;
  *out = reinterpret_cast<IDispatch *>(&s->document);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SaveAs(IUnknown *self, VARIANT *a1, VARIANT *a2, VARIANT *a3, VARIANT *a4, VARIANT *a5,
                                 VARIANT *a6, VARIANT *a7, VARIANT *a8, VARIANT *a9, VARIANT *a10, VARIANT *a11) {
  Server *s = Of(self);
  s->Record("SaveAs(" + Join({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}) + ")");
  if (s->save_writes && a1->vt == VT_BSTR) {
    HANDLE f = CreateFileW(a1->bstrVal, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A page that cannot be created makes the save itself fail, with the system's error as its
    // status.
    if (f == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    // 17 is the length of the text without its terminator.
    WriteFile(f, "<html>page</html>", 17, &written, nullptr);
    CloseHandle(f);
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Close(IUnknown *self, VARIANT *a1, VARIANT *a2, VARIANT *a3) {
  Of(self)->Record("Close(" + Join({a1, a2, a3}) + ")");
  return S_OK;
}
// Fills the slots no test expects, so a stray call lands in a function instead of a null pointer.
// It records nothing.
HRESULT STDMETHODCALLTYPE Unused(IUnknown *) { return E_NOTIMPL; }

struct Tables {
  void *app[kTableSize], *documents[kTableSize], *document[kTableSize];
  Tables() {
    for (void **t : {app, documents, document}) {
      // The filler goes in first and the real entries replace it; in the other order it would wipe
      // them out.
      for (int i = 0; i < kTableSize; ++i) t[i] = reinterpret_cast<void *>(&Unused);
      // Slots 0 to 2 are those of IUnknown and 3 to 6 those of IDispatch, in the order the
      // interfaces fix.
      t[0] = reinterpret_cast<void *>(&ObjectQueryInterface);
      t[1] = reinterpret_cast<void *>(&AddRef);
      t[2] = reinterpret_cast<void *>(&Release);
      t[3] = reinterpret_cast<void *>(&GetTypeInfoCount);
      t[4] = reinterpret_cast<void *>(&GetTypeInfo);
      t[5] = reinterpret_cast<void *>(&GetIDsOfNames);
      t[6] = reinterpret_cast<void *>(&Invoke);
    }
    // The slot numbers come from the converter's own header, so both sides use the same constants.
    app[qv::convert::kSlotDocuments] = reinterpret_cast<void *>(&Documents);
    app[qv::convert::kSlotActiveDocument] = reinterpret_cast<void *>(&ActiveDocument);
    app[qv::convert::kSlotVersion] = reinterpret_cast<void *>(&Version);
    app[qv::convert::kSlotQuit] = reinterpret_cast<void *>(&Quit);
    documents[qv::convert::kSlotOpen] = reinterpret_cast<void *>(&Open);
    document[qv::convert::kSlotClose] = reinterpret_cast<void *>(&Close);
    document[qv::convert::kSlotSaveAs] = reinterpret_cast<void *>(&SaveAs);
  }
};
// Shared by all servers; what differs between them is reached through the server pointer in each
// Object.
Tables tables;

}  // namespace

Server::Server() {
  // Each object points back to this server, so a copy of the server would still have objects that
  // record into the first one.
  app = {tables.app, this};
  documents = {tables.documents, this};
  document = {tables.document, this};
}

void Server::Record(const std::string &call) {
  calls.push_back(call);
  // Without a log path the calls are kept in memory only.
  if (log_path.empty()) return;
  // Opened to append and closed again for every call, so the lines are on file even if the process
  // ends early. A log that cannot be opened is passed over.
  if (FILE *f = std::fopen(log_path.c_str(), "a")) {
    std::fprintf(f, "%s\n", call.c_str());
    std::fclose(f);
  }
}

HRESULT STDMETHODCALLTYPE Factory::QueryInterface(REFIID iid, void **out) {
  // Hands out the factory itself and counts no reference here.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory *>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Factory::CreateInstance(IUnknown *outer, REFIID iid, void **out) {
  // Refused before anything is recorded, so the entry "CreateInstance" stands for a request
  // without an outer object.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  server->Record("CreateInstance");
  // No object is made: every caller gets the server's one application, with a reference added if
  // the interface is supported.
  return ObjectQueryInterface(reinterpret_cast<IUnknown *>(&server->app), iid, out);
}

}  // namespace qv_test
