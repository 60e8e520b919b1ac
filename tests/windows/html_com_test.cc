// Html on the system's component object model: a recording server under the word processor's
// class identifier (registered as a class object of this process and, for the running-object
// case, in the running-object table) implements the application, documents and document
// interfaces by their slots, and the tests check the calls, their order and their arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "library/library.h"
#include "convert/convert.h"
#include "platform/dialog.h"
#include "platform/win32/system.h"

#include <objbase.h>
#include <oleauto.h>

namespace {

const CLSID kWordClass = {0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kWordApplication = {0x00020970, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int kTableSize = 200;

struct Server;

// One object of the recording server: a function table laid out by slot, and its server.
struct Object {
  void **table;
  Server *server;
  LONG refs = 1;
};

struct Server {
  std::vector<std::string> calls;
  std::wstring version = L"9.0";
  HRESULT open_status = S_OK;
  std::wstring open_error;
  Object app{}, documents{}, document{};
};

// Wide text as printable ASCII, other characters as "\uXXXX".
std::string Narrow(const wchar_t *w, UINT n) {
  std::string out;
  for (UINT i = 0; i < n; ++i) {
    if (w[i] < 0x80) {
      out += static_cast<char>(w[i]);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(w[i]));
      out += buf;
    }
  }
  return out;
}

std::string Describe(const VARIANT *v) {
  switch (v->vt) {
    case VT_BSTR: return "s:" + Narrow(v->bstrVal, SysStringLen(v->bstrVal));
    case VT_ERROR: return v->scode == DISP_E_PARAMNOTFOUND ? "omitted" : "error";
    case VT_BOOL: return v->boolVal ? "true" : "false";
    case VT_I4: return "i:" + std::to_string(v->lVal);
    default: return "vt" + std::to_string(v->vt);
  }
}

std::string Join(std::initializer_list<const VARIANT *> args) {
  std::string out;
  for (const VARIANT *v : args) out += (out.empty() ? "" : ",") + Describe(v);
  return out;
}

Server *Of(IUnknown *self) { return reinterpret_cast<Object *>(self)->server; }

HRESULT STDMETHODCALLTYPE QueryInterface(IUnknown *self, REFIID iid, void **out) {
  Object *o = reinterpret_cast<Object *>(self);
  bool app = o == &o->server->app;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || (app && IsEqualIID(iid, kWordApplication))) {
    ++o->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE AddRef(IUnknown *self) { return static_cast<ULONG>(++reinterpret_cast<Object *>(self)->refs); }
ULONG STDMETHODCALLTYPE Release(IUnknown *self) { return static_cast<ULONG>(--reinterpret_cast<Object *>(self)->refs); }
HRESULT STDMETHODCALLTYPE GetTypeInfoCount(IUnknown *, UINT *n) {
  *n = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetTypeInfo(IUnknown *, UINT, LCID, void **) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE GetIDsOfNames(IUnknown *, REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Invoke(IUnknown *, DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                 UINT *) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Documents(IUnknown *self, IDispatch **out) {
  Server *s = Of(self);
  s->calls.push_back("Documents");
  ++s->documents.refs;
  *out = reinterpret_cast<IDispatch *>(&s->documents);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ActiveDocument(IUnknown *self, IDispatch **out) {
  Server *s = Of(self);
  s->calls.push_back("ActiveDocument");
  ++s->document.refs;
  *out = reinterpret_cast<IDispatch *>(&s->document);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Version(IUnknown *self, BSTR *out) {
  Server *s = Of(self);
  s->calls.push_back("Version");
  *out = SysAllocStringLen(s->version.data(), static_cast<UINT>(s->version.size()));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Quit(IUnknown *self, VARIANT *a, VARIANT *b, VARIANT *c) {
  Of(self)->calls.push_back("Quit(" + Join({a, b, c}) + ")");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Open(IUnknown *self, VARIANT *a1, VARIANT *a2, VARIANT *a3, VARIANT *a4, VARIANT *a5,
                               VARIANT *a6, VARIANT *a7, VARIANT *a8, VARIANT *a9, VARIANT *a10, IDispatch **out) {
  Server *s = Of(self);
  s->calls.push_back("Open(" + Join({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10}) + ")");
  if (FAILED(s->open_status)) {
    *out = nullptr;
    ICreateErrorInfo *create = nullptr;
    if (!s->open_error.empty() && SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetDescription(const_cast<wchar_t *>(s->open_error.c_str()));
      IErrorInfo *info = nullptr;
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void **>(&info));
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
  Of(self)->calls.push_back("SaveAs(" + Join({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}) + ")");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Unused(IUnknown *) { return E_NOTIMPL; }

struct Tables {
  void *app[kTableSize], *documents[kTableSize], *document[kTableSize];
  Tables() {
    for (void **t : {app, documents, document}) {
      for (int i = 0; i < kTableSize; ++i) t[i] = reinterpret_cast<void *>(&Unused);
      t[0] = reinterpret_cast<void *>(&QueryInterface);
      t[1] = reinterpret_cast<void *>(&AddRef);
      t[2] = reinterpret_cast<void *>(&Release);
      t[3] = reinterpret_cast<void *>(&GetTypeInfoCount);
      t[4] = reinterpret_cast<void *>(&GetTypeInfo);
      t[5] = reinterpret_cast<void *>(&GetIDsOfNames);
      t[6] = reinterpret_cast<void *>(&Invoke);
    }
    app[qv::convert::kSlotDocuments] = reinterpret_cast<void *>(&Documents);
    app[qv::convert::kSlotActiveDocument] = reinterpret_cast<void *>(&ActiveDocument);
    app[qv::convert::kSlotVersion] = reinterpret_cast<void *>(&Version);
    app[qv::convert::kSlotQuit] = reinterpret_cast<void *>(&Quit);
    documents[qv::convert::kSlotOpen] = reinterpret_cast<void *>(&Open);
    document[qv::convert::kSlotSaveAs] = reinterpret_cast<void *>(&SaveAs);
  }
};
Tables tables;

// The class factory of the recording server.
struct Factory final : IClassFactory {
  Server *server;
  explicit Factory(Server *s) : server(s) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory *>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    server->calls.push_back("CreateInstance");
    return ::QueryInterface(reinterpret_cast<IUnknown *>(&server->app), iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

struct Dialogs {
  std::vector<std::string> messages;
  static int Answer(void *context, const QuorvaneDialog *d) {
    auto *self = static_cast<Dialogs *>(context);
    self->messages.push_back(std::string(d->title) + "|" + d->message);
    return QUORVANE_RESULT_OK;
  }
};

class HtmlCom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    server.app = {tables.app, &server};
    server.documents = {tables.documents, &server};
    server.document = {tables.document, &server};
    qv::platform::SetDialogHandler(&Dialogs::Answer, &dialogs);
  }
  void TearDown() override {
    if (class_cookie != 0) CoRevokeClassObject(class_cookie);
    qv::platform::SetDialogHandler(nullptr, nullptr);
    CoUninitialize();
  }
  void RegisterClass() {
    ASSERT_EQ(CoRegisterClassObject(kWordClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &class_cookie),
              S_OK);
  }

  Server server;
  Factory factory{&server};
  Dialogs dialogs;
  DWORD class_cookie = 0;
};

std::string Omitted(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += ",omitted";
  return out;
}

TEST_F(HtmlCom, CallsInOrderWithTheFormatChosenByVersion) {
  RegisterClass();
  const struct {
    const wchar_t *version;
    int format;
  } cases[] = {{L"8.0", 100}, {L"9.0", 8}, {L"10.0", 10}, {L"11.0", 8}, {L"9.0 ", 8}, {L"", 8}};
  for (const auto &c : cases) {
    server.calls.clear();
    server.version = c.version;
    qv::library::RunHtml("C:\\docs\\letter.doc", "C:\\out\\letter.html");
    std::vector<std::string> expected = {
        "CreateInstance",
        "Documents",
        "Open(s:C:\\docs\\letter.doc,omitted,omitted,false" + Omitted(6) + ")",
        "Version",
        "Version",
        "Version",
        "ActiveDocument",
        "SaveAs(s:C:\\out\\letter.html,i:" + std::to_string(c.format) + Omitted(9) + ")",
        "Quit(omitted,omitted,omitted)"};
    EXPECT_EQ(server.calls, expected) << Narrow(c.version, static_cast<UINT>(wcslen(c.version)));
  }
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(server.app.refs, 1);  // every reference handed out came back
  EXPECT_EQ(server.documents.refs, 1);
  EXPECT_EQ(server.document.refs, 1);
}

TEST_F(HtmlCom, PathsGoFromTheAnsiCodePageToWideStrings) {
  RegisterClass();
  // "\xFC" is u with diaeresis in code page 1252; the server sees U+00FC.
  if (GetACP() != 1252) GTEST_SKIP() << "needs the Western ANSI code page";
  qv::library::RunHtml("C:\\d\xFC.doc", "C:\\\xFC.html");
  ASSERT_GE(server.calls.size(), 3u);
  EXPECT_EQ(server.calls[2], "Open(s:C:\\d\\u00FC.doc,omitted,omitted,false" + Omitted(6) + ")");
}

TEST_F(HtmlCom, TheRunningObjectComesFirst) {
  RegisterClass();
  DWORD running = 0;
  ASSERT_EQ(RegisterActiveObject(reinterpret_cast<IUnknown *>(&server.app), kWordClass, ACTIVEOBJECT_STRONG, &running),
            S_OK);
  qv::library::RunHtml("a.doc", "a.html");
  RevokeActiveObject(running, nullptr);
  ASSERT_FALSE(server.calls.empty());
  EXPECT_EQ(server.calls.front(), "Documents");  // no new instance was made
  EXPECT_EQ(server.calls.back(), "Quit(omitted,omitted,omitted)");
}

TEST_F(HtmlCom, AFailedOpenShowsTheServersTextAndStillQuits) {
  RegisterClass();
  server.open_status = DISP_E_EXCEPTION;
  server.open_error = L"This file could not be found.";
  qv::library::RunHtml("C:\\missing.doc", "C:\\out.html");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Error|Could not convert Word Document! (This file could not be found.)");
  ASSERT_GE(server.calls.size(), 2u);
  EXPECT_EQ(server.calls.back(), "Quit(omitted,omitted,omitted)");
  EXPECT_EQ(server.calls.size(), 4u);  // CreateInstance, Documents, Open, Quit
}

TEST_F(HtmlCom, NoServerShowsTheSystemsText) {
  qv::library::RunHtml("a.doc", "a.html");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(REGDB_E_CLASSNOTREG))));
}

TEST_F(HtmlCom, AThreadWithoutTheObjectModelIsReported) {
  RegisterClass();
  std::thread([] { qv::library::RunHtml("a.doc", "a.html"); }).join();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Error|" + qv::convert::ExportFailureText(
                           qv::platform::automation::StatusText(static_cast<int32_t>(CO_E_NOTINITIALIZED))));
  EXPECT_TRUE(server.calls.empty());
}

}  // namespace
