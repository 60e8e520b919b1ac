// Engine callbacks: one record in, answers written back, a go-on value out.
#include "zip/engine/callbacks.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "platform/path_strings.h"
#include "zip/core/messages.h"
#include "zip/core/progress.h"
#include "zip/engine/callback_actions.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

thread_local TZipWorker *active_worker = nullptr;

// The callback's result when a handler fault was recorded.

}  // namespace

ActiveExecScope::ActiveExecScope(TZipWorker *worker) : previous_(active_worker) {
  active_worker = worker;
}
ActiveExecScope::~ActiveExecScope() { active_worker = previous_; }

bool HasTrailingSlash(const std::string &name) { return platform::EndsWithDelimiter(name); }

std::string ItemName(const UnzEngCallbackRecord &record) {
  const char *area = record.Text.TextArea;
  std::string name;
  uint32_t lead;
  std::memcpy(&lead, area, sizeof lead);
  if (lead == 0) {
    if (record.Text.Fields.TextPtr != nullptr) name = record.Text.Fields.TextPtr;
  } else {
    name.assign(area, strnlen(area, kTextAreaSize));
  }
  name = ConvertSlashes(name);
  uint32_t code = static_cast<uint32_t>(record.ActionCode);
  int32_t prefix_id = static_cast<int32_t>(code >> 16);
  if (prefix_id != 0) {
    std::string prefix = LookupMessage(prefix_id);
    if (!prefix.empty()) {
      size_t k = (code >> 8) & 0xFF;
      size_t start = k == 0 ? 0 : k - 1;
      size_t count = name.size() > k ? name.size() - k : 0;
      name = prefix + " " + (start < name.size() ? name.substr(start, count) : std::string());
    }
  }
  return name;
}

int32_t UNZENG_CALL EngineCallback(UnzEngCallbackRecord *record) {
  // The engine is C: nothing may unwind into it. A record that names another caller than the
  // worker whose exec call runs here is an engine fault; it is refused, not trusted.
  if (record == nullptr || active_worker == nullptr ||
      record->Caller != static_cast<void *>(active_worker))
    return UNZENG_CALLBACK_FAULT;
  TZipWorker &worker = *active_worker;
  HandleEngineCallback(worker, *record);
  if (!worker.HandlerFault.empty()) return UNZENG_CALLBACK_FAULT;
  return worker.CancelRequested ? UNZENG_CALLBACK_CANCEL : UNZENG_CALLBACK_CONTINUE;
}

void HandleEngineCallback(TZipWorker &worker, UnzEngCallbackRecord &record) {
  if (worker.ShuttingDown) return;
  int action = record.ActionCode & kActionMask;
  try {
    CallbackContext ctx(worker, record);
    if (IsProgressAction(action))
      HandleProgressAction(ctx, action);
    else {
      HandleOtherAction(ctx, action);
      worker.ReportProgress(report_kind::kCheckTerminate, 0, std::string(), 0);
    }
  } catch (const std::exception &e) {
    // Every handler fault is kept, also one that is not of the platform's exception tree
    // (it would otherwise unwind through the engine's C frames).
    if (worker.HandlerFault.empty()) {
      const auto *qe = dynamic_cast<const qv::Exception *>(&e);
      worker.HandlerFault = " #" + std::to_string(action) + " \"" +
                            (qe != nullptr ? qe->Message() : std::string(e.what())) + "\"";
    }
    worker.SetCancel(true);
  } catch (...) {
    if (worker.HandlerFault.empty())
      worker.HandlerFault = " #" + std::to_string(action) + " \"unknown exception\"";
    worker.SetCancel(true);
  }
}

}  // namespace qv::zip
