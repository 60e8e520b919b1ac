// Feeds arbitrary bytes to the unzip engine as an in-memory archive in test mode: every entry
// is decoded and checked, nothing is written. Passwords are answered once with "pw".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unzeng.h"

namespace {

int32_t UNZENG_CALL Answer(UnzEngCallbackRecord *r) {
  switch (r->ActionCode & 0x3F) {
    case UNZENG_ACT_PASSWORD:
      std::memset(r->Text.TextArea, 0, sizeof r->Text.TextArea);
      std::memcpy(r->Text.TextArea, "pw", 2);
      r->Arg1 = 1;
      break;
    case UNZENG_ACT_CRC_ERROR:
      r->Arg1 = 2;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  UnzEngCommandRecord r{};
  r.CallbackProc = Answer;
  r.TestFlag = -1;
  r.PasswordPtr = "secret";
  r.PasswordReqCount = 1;
  r.InputFromMemory = -1;
  r.InputBuffer = data;
  r.InputSize = static_cast<uint32_t>(size);
  r.TailConstant = 7;
  UnzEngExec(&r);
  return 0;
}
