// The exported C functions. Each copies its arguments, clears this thread's last-error slot and
// runs its body; whatever would leave the body is caught here, and only here, and recorded for
// QuorvaneLastError, as is what Unzip and Html tell their host without raising.
#include <cstring>
#include <new>
#include <string>

#include "library/library.h"
#include "platform/dialog.h"
#include "platform/exceptions.h"
#include "quorvane.h"

#ifdef _WIN32
#include "platform/win32/system.h"
#endif

namespace {

thread_local std::string last_error;

std::string Arg(const char *s) { return s == nullptr ? std::string() : std::string(s); }

// body returns what the call tells its host ("ClassName: message", or empty when all went
// well). The slot is written when the call ends: a call made from inside this one (by a dialog
// handler) has written it in between, and its answer is not this call's.
template <typename Body>
void Guarded(Body &&body) noexcept {
  last_error.clear();
  std::string outcome;
  try {
    outcome = body();
  } catch (const qv::Exception &e) {
    outcome = std::string(e.ClassName()) + ": " + e.Message();
  } catch (const std::bad_alloc &) {
    outcome = "EOutOfMemory: Out of memory";
  } catch (const std::exception &e) {
    outcome = std::string("Exception: ") + e.what();
  } catch (...) {
    outcome = "Exception: unknown exception";
  }
  last_error = std::move(outcome);
}

#ifndef _WIN32
__attribute__((constructor)) void LibraryLoad() { qv::library::Initialize(); }
__attribute__((destructor)) void LibraryUnload() { qv::library::Finalize(); }
#endif

}  // namespace

#ifdef _WIN32
// The load-time and unload-time steps run from the library's entry point. At process exit
// (reserved non-null) the other threads are gone and the unload steps are skipped, as the
// system's rules for that moment ask.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    try {
      qv::library::Initialize();
    } catch (...) {
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    qv::library::Finalize();
  }
  return TRUE;
}
#endif

extern "C" {

QUORVANE_API void QUORVANE_CALL Unzip(const char *archive_path, const char *dest_dir,
                                      const char *file_spec) {
  Guarded([&] { return qv::library::RunUnzip(Arg(archive_path), Arg(dest_dir), Arg(file_spec)); });
}

QUORVANE_API void QUORVANE_CALL Html(const char *doc_path, const char *out_path) {
  Guarded([&] { return qv::library::RunHtml(Arg(doc_path), Arg(out_path)); });
}

QUORVANE_API void QUORVANE_CALL Color8(const char *bitmap_path) {
  Guarded([&] {
    qv::library::RunColor8(Arg(bitmap_path));
    return std::string();
  });
}

QUORVANE_API int QuorvaneLastError(char *buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    size_t n = last_error.size() < size - 1 ? last_error.size() : size - 1;
    std::memcpy(buffer, last_error.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(last_error.size());
}

QUORVANE_API void QuorvaneSetDialogHandler(QuorvaneDialogHandler handler, void *context) {
  qv::platform::SetDialogHandler(handler, context);
}

QUORVANE_API const char *QuorvaneVersion(void) { return qv::library::Version(); }

}  // extern "C"
