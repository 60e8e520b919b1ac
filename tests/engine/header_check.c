/* The engine's header as plain C: it must compile on its own, and its layout checks (static
 * assertions in the header) must hold for 32-bit and 64-bit targets alike. */
#include "unzeng.h"

int unzeng_header_check(void) {
  UnzEngCommandRecord cmd = {0};
  UnzEngCallbackRecord cb = {0};
  cmd.TailConstant = 7;
  cb.ActionCode = UNZENG_ACT_TICK;
  return cmd.TailConstant + cb.ActionCode;
}
