// The message numbers the engine bridge reports: in ErrorCode and OnMessage after an extraction
// or a load of the engine, as the MessageId of the zip errors its loaders raise, and as the texts
// of its password dialogs. A caller that explains a failure further tells them apart by these
// names. The reader's numbers (a missing archive, its warnings) are in reader_messages.h; the
// texts are the catalogue's (zip/core/messages.h).
#ifndef QV_ZIP_ENGINE_BRIDGE_MESSAGES_H
#define QV_ZIP_ENGINE_BRIDGE_MESSAGES_H

#include <cstdint>

namespace qv::zip::bridge_message {

enum Msg : int32_t {
  kMsgNoZipFile = 10102,           // an extraction without an archive name
  kMsgPasswordsDiffer = 10104,     // the add password and its confirmation differ
  // The zip errors of a negative exec result (UNZENG_* of unzeng.h).
  kMsgEngineAborting = 10118,      // ABORTED and ABORT_SEEN
  kMsgEngineBusy = 10119,          // BUSY
  kMsgEngineCancelled = 10120,     // CANCELLED
  kMsgEngineNoMemory = 10121,      // NO_MEMORY
  kMsgEngineBadStructure = 10122,  // BAD_RECORD
  kMsgHandlerException = 10123,    // HANDLER_FAULT: a callback handler failed
  kMsgEngineCritical = 10124,      // any other, formatted with the result
  kMsgSkipped = 10125,             // stands in for an extract-skipped event
  kMsgNoAddPassword = 10150,
  kMsgNoExtractPassword = 10151,
  kMsgPasswordTitle = 10154,
  kMsgEnterPassword = 10155,
  kMsgConfirmPassword = 10156,
  kMsgUnzipFatal = 10501,          // the engine run ended in an exception other than a zip error
  kMsgUnattendedWarning = 10502,   // unattended without a password source: not all may extract
  kMsgExtractDirMissing = 10504,
  // The loaders' reports.
  kMsgLoadFailed = 10650,
  kMsgOldOrCorrupt = 10651,
  kMsgLoaded = 10652,
  kMsgUnloaded = 10653,
};

}  // namespace qv::zip::bridge_message

#endif  // QV_ZIP_ENGINE_BRIDGE_MESSAGES_H
