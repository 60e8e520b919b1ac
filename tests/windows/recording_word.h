// A recording server of the word processor's class: the application, documents and document
// interfaces laid out by their slots, each call recorded with its arguments. Used in-process by
// the tests and, as a server DLL registered in the Wine prefix, through the system's registry.
#ifndef QV_TESTS_WINDOWS_RECORDING_WORD_H
#define QV_TESTS_WINDOWS_RECORDING_WORD_H

#include <string>
#include <vector>

#include "platform/win32/system.h"

#include <objbase.h>
#include <oleauto.h>

namespace qv_test {

extern const CLSID kWordClass;
extern const IID kWordApplication;

struct Server;

// One object of the recording server: a function table laid out by slot, and its server.
struct Object {
  void **table;
  Server *server;
  LONG refs = 1;
};

struct Server {
  Server();
  // Appends a call to calls and, when log_path is set, to that file as one line.
  void Record(const std::string &call);

  std::vector<std::string> calls;
  std::string log_path;
  std::wstring version = L"9.0";
  HRESULT open_status = S_OK;
  std::wstring open_error;
  bool save_writes = false;  // a SaveAs writes a small page at its path, as the word processor does
  Object app{}, documents{}, document{};
};

// Narrows wide text to printable ASCII, other characters as "\uXXXX".
std::string Narrow(const wchar_t *w, UINT n);

// The class factory of the recording server.
struct Factory final : IClassFactory {
  Server *server;
  explicit Factory(Server *s) : server(s) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace qv_test

#endif  // QV_TESTS_WINDOWS_RECORDING_WORD_H
