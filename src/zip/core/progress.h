// Progress details: the item and batch counters the worker's progress dispatcher keeps and
// hands to OnProgressDetails.
#ifndef QV_ZIP_CORE_PROGRESS_H
#define QV_ZIP_CORE_PROGRESS_H

#include <cstdint>
#include <string>

#include "zip/core/object.h"

namespace qv::zip {

// The type of OnProgress's ProgrType and of TProgressDetails::ProgressKind.
enum ProgressType : uint8_t {
  ptItemStart = 0,   // a new item begins
  ptItemBytes = 1,   // bytes of the current item were processed
  ptBatchEnd = 2,    // the batch ended
  ptBatchFiles = 3,  // the number of items of a batch is announced
  ptBatchBytes = 4,  // the total bytes of a batch are announced
  ptExtraStart = 5,  // an extra work step (not a file) begins
  ptExtraBytes = 6,  // progress of the extra work step
};

// The report kinds ReportProgress dispatches on (its first argument); the reader and the engine
// bridge send these names.
namespace report_kind {
constexpr uint8_t kTick = 0;
constexpr uint8_t kItemStart = 1;
constexpr uint8_t kItemBytes = 2;
constexpr uint8_t kBatchEnd = 3;
constexpr uint8_t kMessage = 4;
constexpr uint8_t kBatchCount = 5;
constexpr uint8_t kBatchSize = 6;
constexpr uint8_t kExtraStart = 15;
constexpr uint8_t kExtraBytes = 16;
constexpr uint8_t kCheckTerminate = 18;  // no progress event; only the termination check
}  // namespace report_kind

// Progress of the current item and batch. Plain counters; the operations below keep them
// consistent. Not thread-safe: it lives on the operation's thread.
class TProgressDetails : public TObject {
 public:
  ProgressType ProgressKind = ptBatchEnd;
  uint32_t BatchFiles = 0;
  int64_t BytesWritten = 0;
  int64_t BatchBytes = 0;
  int64_t BatchDone = 0;
  uint32_t ItemBytes = 0;
  uint32_t ItemDone = 0;
  std::string ItemTitle;
  int32_t ItemIndex = 0;

  // Every counter 0, no title, kind ptBatchEnd.
  void ClearProgress();
  void StartItem(const std::string &name, uint32_t size);
  void AdvanceItem(uint32_t n);
  void EndBatch();
  void StartBatchCount(uint32_t n);
  void StartBatchSize(int64_t n);
  // Starts an extra step: its title is the step's message (kExtraStepMessageBase + code), or text
  // when there is none; may raise what the message hook raises.
  void StartExtra(int32_t code, const std::string &text, uint32_t size);
  void AdvanceExtra(uint32_t n);
  // Adds to BytesWritten; the kind is not changed.
  void AddWritten(uint32_t n);

  // Per cent of the item done (unsigned 32-bit arithmetic, as the platform computes it).
  uint32_t ItemPercent() const;
  // Per cent of the batch done; 0 unless both BatchBytes and BatchDone are positive.
  int32_t BatchPercent() const;
};

// The concrete class the worker creates.
class TProgDetails : public TProgressDetails {};

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_PROGRESS_H
