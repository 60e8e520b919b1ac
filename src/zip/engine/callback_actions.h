// The actions of the engine's callback record, one handler each (internal to the bridge).
#ifndef QV_ZIP_ENGINE_CALLBACK_ACTIONS_H
#define QV_ZIP_ENGINE_CALLBACK_ACTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "unzeng.h"

namespace qv::zip {

class TZipWorker;

constexpr int kActionMask = 0x3F;     // bits 0-5 of ActionCode
constexpr size_t kTextAreaSize = 512; // names are copied in with at most this many bytes
constexpr size_t kPasswordMax = 80;   // a password answer's longest text
constexpr size_t kCommentMax = 248;   // CommentArea's size
constexpr size_t kAnswerCommentMax = 511;

// One callback: the worker, the record and the item name, computed at its first use.
class CallbackContext {
 public:
  CallbackContext(TZipWorker &w, UnzEngCallbackRecord &r)
      : worker(w), record(r) {}
  const std::string &Name();

  TZipWorker &worker;
  UnzEngCallbackRecord &record;

 private:
  std::optional<std::string> name_;
};

bool IsProgressAction(int action);
void HandleProgressAction(CallbackContext &ctx, int action);
void HandleOtherAction(CallbackContext &ctx, int action);

// Writes text (cut to max bytes) and a terminating zero from the start of TextArea.
void WriteTextArea(UnzEngCallbackRecord &record, const std::string &text, size_t max);

// "/" to "\", stepping over double-byte characters whole.
std::string ConvertSlashes(const std::string &name);

class TZipStream;
// Makes stream size bytes of zeroes; false (and the stream empty) when memory runs out.
bool ResizeStream(TZipStream &stream, size_t size);
// The stream's memory block, for the engine to write into.
void *StreamBlock(TZipStream &stream);

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_CALLBACK_ACTIONS_H
