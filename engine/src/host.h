// The engine's side of the callback: fills one callback record, calls the host, and turns its
// return value (or a pending abort request) into a stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "unzeng.h"

namespace unzeng {

// Set by an abort request (a null record) while an extraction runs.
extern std::atomic<bool> g_abort_requested;

class Host {
 public:
  explicit Host(const UnzEngCommandRecord &cmd) : proc_(cmd.CallbackProc), caller_(cmd.Caller) {}

  bool HasCallback() const { return proc_ != nullptr; }
  // Sends one action with a UTF-8 text, which the host gets in its own code page; returns the
  // record with the host's answers. Throws StopRequest when the callback returns non-zero or an
  // abort was requested.
  UnzEngCallbackRecord &Post(int action, int32_t arg1, uintptr_t arg2, std::string_view utf8);
  // Checks for an abort request between callbacks.
  static void CheckAbort();

  void Message(int32_t code, const std::string &text) { Post(UNZENG_ACT_MESSAGE, code, 0, text); }
  // The zero-terminated answer in TextArea, at most max bytes, as the host wrote it (a name in
  // it is in the host's code page: HostToUtf8).
  std::string AnswerText(size_t max) const;

 private:
  UnzEngCallbackProc proc_;
  void *caller_;
  UnzEngCallbackRecord rec_{};
  std::string long_text_;
};

}  // namespace unzeng
