// The engine's callbacks into the worker during one exec call: every action of the callback
// record becomes progress, an event, a password dialog or a memory block, and the answers are
// written back into the record.
#ifndef QV_ZIP_ENGINE_CALLBACKS_H
#define QV_ZIP_ENGINE_CALLBACKS_H

#include <cstdint>
#include <string>

#include "unzeng.h"

namespace qv::zip {

class TZipWorker;

// The callback whose address goes into the command record. Returns UNZENG_CALLBACK_FAULT when a
// handler fault was recorded during this exec call, else UNZENG_CALLBACK_CANCEL when cancel is
// requested, else UNZENG_CALLBACK_CONTINUE. Never lets an exception out (it returns into the
// engine). A record whose Caller is not the worker running the exec call on this thread is
// answered UNZENG_CALLBACK_FAULT without being read further.
int32_t UNZENG_CALL EngineCallback(UnzEngCallbackRecord *record);

// Handles one record for worker (nothing while the worker shuts down). Exceptions from event
// handlers and from the worker's own handling are recorded in HandlerFault (the first only) and
// turn into a cancel request; they never propagate.
void HandleEngineCallback(TZipWorker &worker, UnzEngCallbackRecord &record);

// Marks worker as the one whose exec call runs on this thread, for EngineCallback's check of
// the record's Caller; restores the previous one when it goes out of scope.
class ActiveExecScope {
 public:
  explicit ActiveExecScope(TZipWorker *worker);
  ~ActiveExecScope();
  ActiveExecScope(const ActiveExecScope &) = delete;
  ActiveExecScope &operator=(const ActiveExecScope &) = delete;

 private:
  TZipWorker *previous_;
};

// The item name of a record: TextPtr's string when TextArea starts with four zero bytes, else
// TextArea's (at most 512 bytes); "/" turned into "\"; prefixed by the text of the message
// number in ActionCode bits 16-31, from the 1-based position in bits 8-15 on.
std::string ItemName(const UnzEngCallbackRecord &record);

// True when the last character is "\" or "/"; false for an empty string. A double-byte
// character is one character, whatever its trail byte.
bool HasTrailingSlash(const std::string &name);

// Dialog button values (TMsgDlgBtn ordinals) the password steps answer with.
enum PasswordAnswer : int { kAnswerOk = 2, kAnswerCancel = 3, kAnswerAbort = 4, kAnswerNoToAll = 8 };

// Asks for a password to extract with: reports kMsgNoExtractPassword instead when unattended
// (answer left as it was). Returns the password, possibly empty; answer receives the button
// value.
std::string AskExtractPassword(TZipWorker &worker, int &answer);
// Asks for a password to add with, twice for confirmation; kMsgNoAddPassword when unattended,
// kMsgPasswordsDiffer when the two entries differ (the entry is then dropped).
std::string AskAddPassword(TZipWorker &worker, int &answer);
// One password dialog; returns the button value (2 OK, 3 Cancel, 8 No-to-all, 4 otherwise)
// and sets password to the entry on OK, else to empty.
int PasswordDialog(TZipWorker &worker, const std::string &title, const std::string &prompt,
                   std::string &password, uint16_t buttons, int dialog_id);

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_CALLBACKS_H
