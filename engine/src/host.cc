// Callback dispatch.
#include "host.h"

#include <cstring>

#include "engine_error.h"
#include "host_text.h"

namespace unzeng {

std::atomic<bool> g_abort_requested{false};

void Host::CheckAbort() {
  if (g_abort_requested.load(std::memory_order_relaxed)) throw StopRequest{UNZENG_ABORTED};
}

UnzEngCallbackRecord &Host::Post(int action, int32_t arg1, uintptr_t arg2, std::string_view utf8) {
  CheckAbort();
  if (!proc_) return rec_;
  const std::string converted = Utf8ToHost(utf8);
  const std::string_view text = converted;
  std::memset(&rec_, 0, sizeof rec_);
  rec_.Caller = caller_;
  rec_.ActionCode = action;
  rec_.Arg1 = arg1;
  rec_.Arg2 = arg2;
  if (text.empty()) {
    // Four zero bytes send the reader to TextPtr: give it an empty string there.
    rec_.Text.Fields.TextPtr = "";
  } else if (text.size() < sizeof rec_.Text.TextArea && text[0] != '\0') {
    std::memcpy(rec_.Text.TextArea, text.data(), text.size());
  } else {
    // Too long for TextArea: passed by pointer, the first four bytes of TextArea stay zero.
    long_text_.assign(text);
    rec_.Text.Fields.TextPtr = long_text_.c_str();
  }
  int32_t rc = proc_(&rec_);
  if (rc == UNZENG_CALLBACK_FAULT) throw StopRequest{UNZENG_HANDLER_FAULT};
  if (rc != UNZENG_CALLBACK_CONTINUE) throw StopRequest{UNZENG_CANCELLED};
  CheckAbort();
  return rec_;
}

std::string Host::AnswerText(size_t max) const {
  const char *t = rec_.Text.TextArea;
  size_t n = 0;
  while (n < max && n < sizeof rec_.Text.TextArea && t[n] != '\0') ++n;
  return std::string(t, n);
}

}  // namespace unzeng
