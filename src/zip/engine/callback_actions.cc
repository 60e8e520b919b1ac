// What the worker does for each callback action, and the password steps.
#include "zip/engine/callback_actions.h"

#include <cstring>

#include <new>

#include "platform/path_strings.h"
#include "zip/core/messages.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/callbacks.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

// Actions of the callback record (bits 0-5 of ActionCode).
enum Action : int {
  // The numbers 0 to 6, 15 and 16 also serve as report kinds: HandleProgressAction passes them to
  // ReportProgress unchanged, so the two sets must stay equal.
  kActTick = 0, kActItemStart = 1, kActItemBytes = 2, kActBatchEnd = 3, kActMessage = 4,
  kActBatchCount = 5, kActBatchSize = 6, kActNewName = 7, kActPassword = 8, kActCrcError = 9,
  kActOverwrite = 10, kActSkipped = 11, kActComment = 12, kActMemoryBlock = 13, kActExtra = 14,
  kActExtraStart = 15, kActExtraBytes = 16, kActExtractName = 17,
};

using namespace bridge_message;

// Button sets and dialog identifiers of the password dialogs.
constexpr uint16_t kExtractPasswordButtons = 140;  // OK, Cancel and All (bit 7)
constexpr uint16_t kAddPasswordButtons = 12;       // OK and Cancel
constexpr int kExtractPasswordDialog = 10003;
constexpr int kAddPasswordDialog = 10004;
constexpr int kConfirmPasswordDialog = 10005;
constexpr uint32_t kMaxRepeatCount = 15;

// Modal results of the dialog routine.
constexpr int kResultOk = 1, kResultCancel = 2, kResultAll = 8;

char *TextBytes(UnzEngCallbackRecord &record) {
  return reinterpret_cast<char *>(&record) + offsetof(UnzEngCallbackRecord, Text);
}

uint32_t Arg2Low(const UnzEngCallbackRecord &record) {
  return static_cast<uint32_t>(record.Arg2);
}

// Each handler works on a copy of the name; the text area is rewritten only when it sets changed,
// and Arg1 tells the engine 1 or 0. With neither handler assigned the record stays as it came.
void NewName(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (w.OnSetNewName) {
    std::string old_name = ctx.Name();
    bool changed = false;
    w.OnSetNewName(w.EventSender, old_name, changed);
    if (changed) WriteTextArea(r, old_name, kTextAreaSize);
    r.Arg1 = changed ? 1 : 0;
  }
  if (Arg2Low(r) == 0 && w.OnSetAddName) {
    const char *ext = static_cast<const char *>(r.Text.Fields.DataPtr);
    std::string ext_name = ConvertSlashes(ext != nullptr ? ext : "");
    std::string file_name = ctx.Name();
    bool changed = false;
    w.OnSetAddName(w.EventSender, file_name, ext_name, changed);
    if (changed) WriteTextArea(r, file_name, kTextAreaSize);
    r.Arg1 = changed ? 1 : 0;
  }
}

// The password comes from OnPasswordError when that is assigned, otherwise from the dialogs, where
// bit 0 of Arg1 picks the add or the extract one. Arg1 and Arg2 carry the request in and the
// answer out, so both are read before they are overwritten.
void PasswordRequest(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  std::string password;
  uint32_t repeat = Arg2Low(r);
  int answer = kAnswerOk;
  if (w.OnPasswordError) {
    TMsgDlgBtn action = mbOK;
    w.OnPasswordError(w.EventSender, r.IsZipOperation != 0, password, ctx.Name(), repeat, action);
    if (action != mbOK) password.clear();
    answer = action;
  } else if (r.Arg1 & 1) {
    password = AskAddPassword(w, answer);
  } else {
    password = AskExtractPassword(w, answer);
  }
  if (!password.empty()) {
    WriteTextArea(r, password, kPasswordMax);
    r.Arg1 = UNZENG_ANS_PASSWORD_GIVEN;
  } else {
    repeat = 0;
    r.Arg1 = UNZENG_ANS_PASSWORD_NONE;
  }
  // The repeat count is capped: a handler's 20 becomes 15. Without a password it is already 0.
  r.Arg2 = repeat > kMaxRepeatCount ? kMaxRepeatCount : repeat;
  // These two answers go beyond a missing password: no-to-all replaces the whole ActionCode, and
  // abort sets the cancel flag, which EngineCallback turns into UNZENG_CALLBACK_CANCEL. A plain
  // cancel only leaves the password out.
  if (answer == kAnswerNoToAll) r.ActionCode = UNZENG_ANS_PASSWORD_NO_MORE;
  if (answer == kAnswerAbort) w.SetCancel(true);
}

void CrcError(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  // Recorded before the handler is looked for, so the outcome learns of the mismatch also when no
  // handler is assigned or the file is kept.
  w.Outcome.ChecksumMismatch(ctx.Name());
  if (!w.OnCRC32Error) {
    r.Arg1 = UNZENG_ANS_CRC_NO_HANDLER;
    return;
  }
  bool extract = true;
  w.OnCRC32Error(w.EventSender, ctx.Name(), static_cast<uint32_t>(r.Arg1), Arg2Low(r), extract);
  r.Arg1 = extract ? UNZENG_ANS_CRC_KEEP : UNZENG_ANS_CRC_DISCARD;
}

void Overwrite(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (!w.OnExtractOverwrite) return;
  // Arg1 packs two values: 0x10003 has the older flag set (bit 16) and passes on 3 from its low 16
  // bits. The low byte of Arg2 is the decision that stands unless the handler changes it.
  bool is_older = (r.Arg1 >> 16) & 1;
  bool overwrite = (Arg2Low(r) & 0xFF) != 0;
  w.OnExtractOverwrite(w.EventSender, ctx.Name(), is_older, overwrite, r.Arg1 & 0xFFFF);
  r.Arg2 = overwrite ? UNZENG_ANS_OVERWRITE_REPLACE : UNZENG_ANS_OVERWRITE_KEEP;
}

void Skipped(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (r.Arg1 != 0) {
    // ErrorCode takes the low byte, FullErrorCode the whole value: 0x0133 gives 0x33 and 0x0133. A
    // zero Arg1 leaves an earlier error in place.
    w.ErrorCode = r.Arg1 & 0xFF;
    w.FullErrorCode = r.Arg1;
  }
  w.Outcome.EntrySkipped(ctx.Name(), r.Arg1, Arg2Low(r) & 0xFF);
  int skip_type = static_cast<int>(Arg2Low(r) & 0xFF) - 1;
  if (w.OnExtractSkipped) {
    w.OnExtractSkipped(w.EventSender, ctx.Name(), static_cast<UnZipSkipTypes>(skip_type), r.Arg1);
  } else if (w.OnMessage) {
    w.OnMessage(w.EventSender, kMsgSkipped,
                "Skipped " + ctx.Name() + " " + std::to_string(skip_type));
  }
}

void Comment(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (!w.OnFileComment) return;
  const char *area = r.Text.Fields.CommentArea;
  std::string comment(area, strnlen(area, kCommentMax));
  bool changed = false;
  w.OnFileComment(w.EventSender, ctx.Name(), comment, changed);
  if (changed) {
    if (!comment.empty())
      WriteTextArea(r, comment, kAnswerCommentMax);
    else
      TextBytes(r)[0] = '\0';
  }
  r.Arg1 = changed ? 1 : 0;
  // Arg2 matches what was written: a 600-byte comment is cut to 511 bytes and reported as 511. It
  // is set for an unchanged comment too, with that comment's length.
  r.Arg2 = comment.size() > kAnswerCommentMax ? kAnswerCommentMax : comment.size();
}

void MemoryBlock(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (!ResizeStream(*w.ZipStream, Arg2Low(r))) {
    r.Arg1 = UNZENG_ANS_MEMORY_FAILED;
    r.Arg2 = 0;
  }
  if (r.Arg1 != UNZENG_ANS_MEMORY_FAILED) r.Arg2 = reinterpret_cast<uintptr_t>(StreamBlock(*w.ZipStream));
}

void Extra(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (!w.OnFileExtra) return;
  const char *data = static_cast<const char *>(r.Text.Fields.DataPtr);
  uint32_t size = Arg2Low(r);
  // The data is kept in the worker, not in a local, because a long answer returns a pointer into
  // this buffer that must outlive this call. A null DataPtr counts as no data, whatever the size
  // says.
  w.FileExtraBuffer.assign(data != nullptr ? data : "", data != nullptr ? size : 0);
  bool changed = false;
  w.OnFileExtra(w.EventSender, ctx.Name(), w.FileExtraBuffer, changed);
  if (!changed) return;
  // An answer of 1 to 511 bytes is copied into the text area without a terminator, as Arg2 carries
  // the length; from 512 bytes on, DataPtr points at the buffer instead. An empty answer sets only
  // Arg2 to 0 and Arg1 to -1.
  size_t n = w.FileExtraBuffer.size();
  if (n >= 1 && n < kTextAreaSize)
    std::memcpy(TextBytes(r), w.FileExtraBuffer.data(), n);
  else if (n >= kTextAreaSize)
    r.Text.Fields.DataPtr = w.FileExtraBuffer.data();
  r.Arg2 = n;
  r.Arg1 = -1;
}

// An unsuitable answer counts as none: changing "docs\" to "docs" drops the trailing delimiter, so
// the record keeps its name and the answer is UNZENG_ANS_NAME_KEPT.
void ExtractName(CallbackContext &ctx) {
  TZipWorker &w = ctx.worker;
  UnzEngCallbackRecord &r = ctx.record;
  if (!w.OnSetExtName) return;
  std::string name = ctx.Name();
  bool changed = false;
  w.OnSetExtName(w.EventSender, name, changed);
  // A directory stays a directory and a file a file; an unchanged name is no change.
  if (changed && name != ctx.Name() && HasTrailingSlash(name) == HasTrailingSlash(ctx.Name())) {
    WriteTextArea(r, name, kTextAreaSize);
    r.Arg1 = UNZENG_ANS_NAME_CHANGED;
  } else {
    r.Arg1 = UNZENG_ANS_NAME_KEPT;
  }
}

}  // namespace

const std::string &CallbackContext::Name() {
  // ItemName reads the text area that answers overwrite, so the first call has to come before the
  // first write; later calls return the stored name.
  if (!name_) name_ = ItemName(record);
  return *name_;
}

std::string ConvertSlashes(const std::string &name) {
  // Most names come with "/" in them, but the check keeps the common short-name case cheap.
  if (name.find('/') == std::string::npos) return name;
  return platform::ConvertSlashes(name, false);
}

// The bad_alloc is caught here so that MemoryBlock can answer UNZENG_ANS_MEMORY_FAILED; left to
// HandleEngineCallback, it would become a handler fault and cancel the operation.
bool ResizeStream(TZipStream &stream, size_t size) {
  try {
    stream.Clear();
    stream.Seek(size);
    stream.Write(nullptr, 0);
    stream.Seek(0);
    return stream.Size() == size;
  } catch (const std::bad_alloc &) {
    stream.Clear();
    return false;
  }
}

void *StreamBlock(TZipStream &stream) { return const_cast<uint8_t *>(stream.Memory()); }

void WriteTextArea(UnzEngCallbackRecord &record, const std::string &text, size_t max) {
  size_t n = text.size() < max ? text.size() : max;
  char *dst = TextBytes(record);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// The split also decides how termination is checked: after the other actions HandleEngineCallback
// sends a separate kCheckTerminate report, after these it does not.
bool IsProgressAction(int action) {
  return (action >= kActTick && action <= kActBatchSize) || action == kActExtraStart ||
         action == kActExtraBytes;
}

void HandleProgressAction(CallbackContext &ctx, int action) {
  UnzEngCallbackRecord &r = ctx.record;
  // The dispatcher reads the text only for item starts, messages and extra-step starts; the
  // name is not worked out for the others (item bytes come many times per entry).
  bool text_read = action == kActItemStart || action == kActMessage || action == kActExtraStart;
  std::string text = text_read ? ctx.Name() : std::string();
  int32_t arg = r.Arg1;
  int64_t size = Arg2Low(r);
  if (action == kActBatchSize) {
    // The batch size arrives in two halves: Arg1 = 1 and Arg2 = 5 give 4294967301. Arg1 is used up
    // as the high half, so arg is passed on as 0.
    size = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(r.Arg1)) << 32) |
                                Arg2Low(r));
    arg = 0;
  }
  ExtractOutcome &outcome = ctx.worker.Outcome;
  // The outcome is told first, since ReportProgress may run a handler that raises, and the event
  // would then go unrecorded.
  if (action == kActItemStart) outcome.EntryStarted();
  else if (action == kActBatchCount) outcome.BatchAnnounced(Arg2Low(r));
  else if (action == kActBatchEnd) outcome.BatchEnded(r.Arg1);
  ctx.worker.ReportProgress(static_cast<uint8_t>(action), arg, text, size);
}

void HandleOtherAction(CallbackContext &ctx, int action) {
  switch (action) {
    case kActNewName: NewName(ctx); break;
    case kActPassword: PasswordRequest(ctx); break;
    case kActCrcError: CrcError(ctx); break;
    case kActOverwrite: Overwrite(ctx); break;
    case kActSkipped: Skipped(ctx); break;
    case kActComment: Comment(ctx); break;
    case kActMemoryBlock: MemoryBlock(ctx); break;
    case kActExtra: Extra(ctx); break;
    case kActExtractName: ExtractName(ctx); break;
    default: break;  // 18 to 63: only the termination check
  }
}

// When unattended, answer is not touched: it stays the caller's kAnswerOk, and the empty password
// alone says that there is none.
std::string AskExtractPassword(TZipWorker &worker, int &answer) {
  std::string password;
  if (worker.Unattended) {
    worker.ReportMessage(kMsgNoExtractPassword, "");
    return password;
  }
  answer = PasswordDialog(worker, LookupMessage(kMsgPasswordTitle),
                          LookupMessage(kMsgEnterPassword), password, kExtractPasswordButtons,
                          kExtractPasswordDialog);
  return password;
}

std::string AskAddPassword(TZipWorker &worker, int &answer) {
  if (worker.Unattended) {
    worker.ReportMessage(kMsgNoAddPassword, "");
    return {};
  }
  std::string first, second;
  answer = PasswordDialog(worker, LookupMessage(kMsgPasswordTitle),
                          LookupMessage(kMsgEnterPassword), first, kAddPasswordButtons,
                          kAddPasswordDialog);
  if (answer == kAnswerOk && !first.empty()) {
    answer = PasswordDialog(worker, LookupMessage(kMsgPasswordTitle),
                            LookupMessage(kMsgConfirmPassword), second, kAddPasswordButtons,
                            kConfirmPasswordDialog);
    if (answer == kAnswerOk && !second.empty() && first != second) {
      worker.ReportMessage(kMsgPasswordsDiffer, "");
      second.clear();
    }
  }
  // Only the confirmation is returned, and it is non-empty only after two OKs with equal entries;
  // blank, cancelled or differing entries all give an empty password. After a mismatch answer
  // remains kAnswerOk, so the operation is not cancelled for it.
  return second;
}

int PasswordDialog(TZipWorker &worker, const std::string &title, const std::string &prompt,
                   std::string &password, uint16_t buttons, int dialog_id) {
  std::string message = prompt;
  int result = worker.ShowZipDialog(title, message, buttons,
                                    DialogContext(zdkPassword, static_cast<uint32_t>(dialog_id)));
  password.clear();
  switch (result) {
    case kResultOk: password = message; return kAnswerOk;
    case kResultCancel: return kAnswerCancel;
    case kResultAll: return kAnswerNoToAll;
    // Results other than 1, 2 and 8 count as an abort, for example a 3 from an OnZipDialog
    // handler, and PasswordRequest then cancels the operation.
    default: return kAnswerAbort;
  }
}

}  // namespace qv::zip
