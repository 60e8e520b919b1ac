// TZipBase: the base of the zip worker. It keeps the general event handlers, the error state,
// the cancel flag and the progress details, and offers the services every archive operation
// uses: the progress dispatcher, reports of messages and caught errors, the busy cursor,
// temporary names and the question routine.
#ifndef QV_ZIP_CORE_ZIP_BASE_H
#define QV_ZIP_CORE_ZIP_BASE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/core/dialog_types.h"
#include "zip/core/object.h"
#include "zip/core/progress.h"
#include "zip/core/zip_error.h"

namespace qv::zip {

// The eight general events. Sender is the worker's EventSender; a reference parameter is one the
// handler may change ("var"). An empty std::function is an unassigned handler. An exception a
// handler raises passes to the caller of the service that fired it.
using TCheckTerminateEvent = std::function<void(TObject *Sender, bool &abort)>;
using TItemProgressEvent =
    std::function<void(TObject *Sender, const std::string &Item, uint32_t TotalSize, int32_t PerCent)>;
using TMessageEvent = std::function<void(TObject *Sender, int32_t ErrCode, const std::string &Message)>;
using TProgressEvent =
    std::function<void(TObject *Sender, ProgressType ProgrType, const std::string &Filename, int32_t FileSize)>;
using TProgressDetailsEvent = std::function<void(TObject *Sender, TProgressDetails &details)>;
using TTickEvent = std::function<void(TObject *Sender)>;
using TTotalProgressEvent = std::function<void(TObject *Sender, int32_t TotalSize, int32_t PerCent)>;
using TZipDialogEvent = std::function<void(TObject *Sender, const std::string &title, std::string &msg,
                                           int32_t &Result, TMsgDlgButtons btns)>;

// Dialog contexts of the reports.
constexpr uint32_t kReportMessageContext = DialogContext(zdkInformation, 10000);  // 1189648
constexpr uint32_t kReportErrorContext = DialogContext(zdkError, 10001);          // 1124113

// Not thread-safe: one operation on one thread at a time uses a worker.
class TZipBase : public TObject {
 public:
  TZipBase();
  ~TZipBase() override;

  // Asks the running operation to stop (or withdraws the request); it stops at its next check.
  virtual void SetCancel(bool value);
  // Receives the report kinds the dispatcher does not handle; does nothing here.
  virtual void HandleOtherProgress(uint8_t kind, int32_t code, const std::string &text, int32_t value);
  // Marks an operation running; notes when it runs off the main thread.
  virtual void BeginOperation();
  virtual void EndOperation();
  // Returns the error, cancel and progress state, the flags and HandlerFault to zero.
  virtual void Reset();

  // The one dispatcher of progress, messages and the cancel check (report_kind::*). Does nothing
  // when ShuttingDown is set. "size" arguments of the events are value's low 32 bits.
  void ReportProgress(uint8_t kind, int32_t code, const std::string &text, int64_t value);
  // ProgressInfo->AddWritten(written), then ReportProgress(kind, code, text, value).
  void AddWrittenBytes(uint8_t kind, int32_t code, const std::string &text, int64_t value, uint32_t written);
  // Sets ErrorMessage/ErrorCode from message `id` plus `extra`, shows it unless Unattended and
  // fires OnMessage.
  void ReportMessage(int32_t id, const std::string &extra);
  // Sets ErrorMessage/ErrorCode from `e`, shows it when e.ShowToUser and not Unattended, and
  // fires OnMessage.
  void ReportException(const EZipError &e);
  // A nested facade call was rejected.
  void NoteReentry();

  // Nested busy cursor: the outermost On shows the hourglass, the matching Off restores the
  // cursor shown before. Nothing off the main thread.
  void BusyCursorOn();
  void BusyCursorOff();

  // Stores `path` as DLLDirectory without one trailing backslash.
  void SetDLLDirectory(const std::string &path);

  // A name for a new temporary file in TempDir (given a trailing delimiter and stored back so)
  // or the system's temporary directory: prefix (default "zip"), a unique number, `extension`
  // (default ".zip"). No file of that name is left behind. `result` is left unchanged when no
  // temporary file can be made.
  void MakeTempFileName(const std::string &prefix, const std::string &extension, std::string &result);

  // Asks the user: OnZipDialog when it answers with a result from 1 to 10, otherwise the dialog
  // box. `message` comes back with the handler's change, or, for the password kind, the entry
  // (empty unless answered with OK). Returns the modal result.
  int32_t ShowZipDialog(const std::string &title, std::string &message, TMsgDlgButtons buttons, uint32_t context);
  // ShowZipDialog on a copy of `message`.
  int32_t ShowZipDialogText(const std::string &title, std::string message, TMsgDlgButtons buttons, uint32_t context);
  // ShowZipDialogText with an empty title and the OK button.
  int32_t ShowZipMessage(const std::string &message, uint32_t context);

  int32_t BusyDepth = 0;
  int16_t SavedCursor = 0;
  TCheckTerminateEvent OnCheckTerminate;
  TItemProgressEvent OnItemProgress;
  TMessageEvent OnMessage;
  TProgressEvent OnProgress;
  TProgressDetailsEvent OnProgressDetails;
  TTickEvent OnTick;
  TTotalProgressEvent OnTotalProgress;
  TZipDialogEvent OnZipDialog;
  TObject *EventSender;  // borrowed; the object itself after construction
  bool Active = false;
  bool InOperation = false;
  bool ReentryDetected = false;
  std::string ErrorMessage;
  bool CancelRequested = false;
  int32_t ErrorCode = -1;
  int32_t FullErrorCode = 0;
  bool Unattended = true;
  bool Verbose = false;
  bool Trace = false;
  std::unique_ptr<TProgDetails> ProgressInfo;
  std::string HandlerFault;
  bool ShuttingDown = false;
  std::string DLLDirectory;
  std::string TempDir;
  bool NotMainThread = false;

 private:
  void DispatchProgress(uint8_t kind, int32_t code, const std::string &text, int64_t value);
  void ReportEngineMessage(int32_t code, const std::string &text);
  void CheckTerminate();
};

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_ZIP_BASE_H
