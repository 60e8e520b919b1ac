// The recording server as an in-process server DLL, for registration under the word
// processor's class identifier in the test prefix. Every call goes to the file named by the
// QV_WORD_LOG environment variable, one line each.
#include <cstdlib>

#include "recording_word.h"

namespace {

qv_test::Server &TheServer() {
  static qv_test::Server *server = [] {
    auto *s = new qv_test::Server;
    if (const char *log = std::getenv("QV_WORD_LOG")) s->log_path = log;
    if (const char *version = std::getenv("QV_WORD_VERSION")) {
      s->version.clear();
      for (const char *p = version; *p; ++p) s->version += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out) {
  *out = nullptr;
  if (!IsEqualCLSID(clsid, qv_test::kWordClass)) return CLASS_E_CLASSNOTAVAILABLE;
  static qv_test::Factory factory(&TheServer());
  return factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
