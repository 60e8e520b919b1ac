// The worker base: construction state, the progress dispatcher and the reports.
#include "zip/core/zip_base.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/system_state.h"

namespace qv::zip {
namespace {

// Turns the worker's reports into counter updates, events and a termination check. ReportProgress
// is the way in: DispatchProgress updates the shared ProgressInfo and calls the handlers that are
// set, then CheckTerminate lets a handler ask for a stop. ReportMessage and ReportException store
// the error before a dialog or OnMessage runs, so code called from there finds it in place.
// BeginOperation and EndOperation bracket a run. Events carry EventSender, which is this object
// until an owner replaces it.
constexpr char kNotLinkedText[] =
    "The message resource is probably not linked to the executable\nMissing String ID is: %d ";
constexpr int32_t kHandlerFaultCode = 9;        // the engine's "exception in handler" result
constexpr int32_t kHandlerFaultMessage = 10113; // "Exception in Event "
// One above 100, so a handler can tell the end of the batch from an item that has reached its full
// size.
constexpr uint32_t kBatchEndPercent = 101;

// Keeps the low 32 bits: 4294967301 becomes 5, and -1 becomes 4294967295.
uint32_t Low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

}  // namespace

TZipBase::TZipBase() : EventSender(this), ProgressInfo(std::make_unique<TProgDetails>()) {}

TZipBase::~TZipBase() = default;

void TZipBase::SetCancel(bool value) { CancelRequested = value; }

void TZipBase::HandleOtherProgress(uint8_t, int32_t, const std::string &, int32_t) {}

void TZipBase::BeginOperation() {
  ReentryDetected = false;
  InOperation = true;
  // The flag is only raised here, so a caller that set it beforehand keeps it even on the main
  // thread.
  if (!platform::IsMainThread()) NotMainThread = true;
}

void TZipBase::EndOperation() { InOperation = false; }

// Unattended, Verbose and Trace fall back to false as well, so a caller that wants them must set
// them after this call. Event handlers and InOperation are left alone.
void TZipBase::Reset() {
  ReentryDetected = false;
  ErrorMessage.clear();
  CancelRequested = false;
  ErrorCode = 0;
  FullErrorCode = 0;
  Unattended = false;
  Verbose = false;
  Trace = false;
  ProgressInfo->ClearProgress();
  HandlerFault.clear();
  ShuttingDown = false;
}

void TZipBase::ReportProgress(uint8_t kind, int32_t code, const std::string &text, int64_t value) {
  if (ShuttingDown) return;
  if (kind != report_kind::kCheckTerminate) DispatchProgress(kind, code, text, value);
  CheckTerminate();
}

void TZipBase::DispatchProgress(uint8_t kind, int32_t code, const std::string &text, int64_t value) {
  const uint32_t size = Low32(value);
  // OnProgress takes a signed size: an item of 3000000000 bytes arrives there as -1294967296,
  // while the counters get the unsigned value.
  const auto file_size = static_cast<int32_t>(size);
  TProgDetails &info = *ProgressInfo;
  switch (kind) {
    case report_kind::kTick:
      if (OnTick) OnTick(EventSender);
      break;
    case report_kind::kItemStart:
      // Runs before the counters move, so a handler that reads ProgressInfo here still sees the
      // previous item. The two batch announcements further down update first and call OnProgress
      // last.
      if (OnProgress) OnProgress(EventSender, ptItemStart, text, file_size);
      info.StartItem(text, size);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnItemProgress) OnItemProgress(EventSender, info.ItemTitle, size, 0);
      break;
    case report_kind::kItemBytes:
      if (OnProgress) OnProgress(EventSender, ptItemBytes, std::string(), file_size);
      // The value is an increment, not a running total. With 500 of 2000 item bytes and 2500 of
      // 8000 batch bytes done after it, the events below report 25 and 31 per cent.
      info.AdvanceItem(size);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnItemProgress)
        OnItemProgress(EventSender, info.ItemTitle, info.ItemDone, static_cast<int32_t>(info.ItemPercent()));
      if (OnTotalProgress)
        OnTotalProgress(EventSender, static_cast<int32_t>(Low32(info.BatchBytes)), info.BatchPercent());
      break;
    case report_kind::kBatchEnd:
      if (OnProgress) OnProgress(EventSender, ptBatchEnd, std::string(), 0);
      info.EndBatch();
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnItemProgress) OnItemProgress(EventSender, info.ItemTitle, 0, kBatchEndPercent);
      if (OnTotalProgress) OnTotalProgress(EventSender, 0, kBatchEndPercent);
      break;
    case report_kind::kMessage:
      ReportEngineMessage(code, text);
      break;
    case report_kind::kBatchCount:
      // This clears all the counters, so the count must be reported before the batch size; a size
      // sent earlier would be lost.
      info.StartBatchCount(size);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnProgress) OnProgress(EventSender, ptBatchFiles, std::string(), file_size);
      break;
    case report_kind::kBatchSize:
      // The details get the full 64-bit total, while OnProgress gets its low half: 5368709120
      // arrives there as 1073741824.
      info.StartBatchSize(value);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnProgress) OnProgress(EventSender, ptBatchBytes, std::string(), file_size);
      break;
    case report_kind::kExtraStart:
      if (OnProgress) OnProgress(EventSender, ptExtraStart, text, file_size);
      // OnProgress above had the raw text; the events below get the title looked up from the code,
      // so code 3 uses message 11403 if it has a text.
      info.StartExtra(code, text, size);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnItemProgress) OnItemProgress(EventSender, info.ItemTitle, size, 0);
      break;
    case report_kind::kExtraBytes:
      if (OnProgress) OnProgress(EventSender, ptExtraBytes, info.ItemTitle, file_size);
      info.AdvanceExtra(size);
      if (OnProgressDetails) OnProgressDetails(EventSender, info);
      if (OnItemProgress)
        OnItemProgress(EventSender, info.ItemTitle, info.ItemBytes, static_cast<int32_t>(info.ItemPercent()));
      break;
    default:
      HandleOtherProgress(kind, code, text, file_size);
      break;
  }
}

void TZipBase::ReportEngineMessage(int32_t code, const std::string &text) {
  std::string message = text;
  if (code != 0) {
    ErrorMessage = text;
    // Only the low byte, read as signed, is kept here: code 265 gives 9, and a low byte of 255
    // gives -1. The whole code goes to FullErrorCode. Code 0 skips this block and leaves the
    // stored error as it was.
    ErrorCode = static_cast<int8_t>(static_cast<uint8_t>(code & 0xFF));
    // When HandlerFault holds a description of the failure, it replaces the engine's text both in
    // the stored error and in the event.
    if (ErrorCode == kHandlerFaultCode && !HandlerFault.empty()) {
      ErrorMessage = FormatMessageById(kHandlerFaultMessage, {HandlerFault});
      message = ErrorMessage;
    }
    FullErrorCode = code;
  }
  if (OnMessage) OnMessage(EventSender, code, message);
}

void TZipBase::CheckTerminate() {
  if (OnCheckTerminate) {
    bool abort = CancelRequested;
    OnCheckTerminate(EventSender, abort);
    // Only true is passed on, so a handler that sets abort to false does not withdraw an earlier
    // cancel.
    if (abort) SetCancel(true);
  } else if (!NotMainThread) {
    // With no handler set, the main thread handles pending messages here, so windows keep
    // responding during a long operation.
    platform::ProcessMessages();
  }
}

void TZipBase::AddWrittenBytes(uint8_t kind, int32_t code, const std::string &text, int64_t value, uint32_t written) {
  // Added first, so handlers called by the report see the new total. A report of kind kBatchCount
  // or kBatchSize would set it back to 0.
  ProgressInfo->AddWritten(written);
  ReportProgress(kind, code, text, value);
}

void TZipBase::ReportMessage(int32_t id, const std::string &extra) {
  std::string text = LookupMessage(id);
  // The fallback names the number, so a text missing from every source can still be traced.
  if (text.empty()) text = platform::Format(kNotLinkedText, {id});
  text += extra;
  ErrorMessage = text;
  ErrorCode = id;
  if (!Unattended) ShowZipMessage(text, kReportMessageContext);
  if (OnMessage) OnMessage(EventSender, ErrorCode, text);
}

void TZipBase::ReportException(const EZipError &e) {
  ErrorCode = e.MessageId;
  ErrorMessage = e.Message();
  // The dialog needs both the exception's ShowToUser and an attended run; OnMessage is called
  // either way.
  if (e.ShowToUser && !Unattended) ShowZipMessage(ErrorMessage, kReportErrorContext);
  if (OnMessage) OnMessage(EventSender, ErrorCode, ErrorMessage);
}

void TZipBase::NoteReentry() {
  ReentryDetected = true;
  // Code 0 keeps the running operation's stored error untouched.
  if (Verbose) ReportProgress(report_kind::kMessage, 0, "Re-entry", 0);
}

void TZipBase::BusyCursorOn() {
  if (NotMainThread) return;
  // Calls nest, and only the outermost one saves the cursor. After two calls on and one off the
  // depth is 1 and the hourglass stays.
  if (BusyDepth == 0) {
    SavedCursor = platform::ScreenCursor();
    platform::SetScreenCursor(platform::kCursorHourGlass);
  }
  ++BusyDepth;
}

void TZipBase::BusyCursorOff() {
  // A surplus call is ignored, so the depth cannot go below zero and SavedCursor is not restored
  // twice.
  if (NotMainThread || BusyDepth <= 0) return;
  if (--BusyDepth == 0) platform::SetScreenCursor(SavedCursor);
}

void TZipBase::SetDLLDirectory(const std::string &path) {
  // Compares the path as given, before the trailing backslash is removed. The stored folder passed
  // again with a backslash goes on and is stored with the same value.
  if (path == DLLDirectory) return;
  std::string stored = path;
  // The last character, not byte: a double-byte character may end in 5C.
  if (!stored.empty() && stored.back() == '\\' && !platform::EndsWithMultiByte(stored)) stored.pop_back();
  DLLDirectory = std::move(stored);
}

}  // namespace qv::zip
