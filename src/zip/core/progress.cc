// Progress counters and percentages.
#include "zip/core/progress.h"

#include "zip/core/messages.h"

namespace qv::zip {
namespace {

// Below this item size ItemDone × 100 fits 32 bits for every ItemDone up to the size.
constexpr uint32_t kSmallItemLimit = 214748;
constexpr int32_t kExtraStepMessageBase = 11400;

}  // namespace

void TProgressDetails::ClearProgress() {
  BatchFiles = 0;
  BytesWritten = 0;
  BatchBytes = 0;
  BatchDone = 0;
  ItemBytes = 0;
  ItemDone = 0;
  ItemIndex = 0;
  ItemTitle.clear();
  ProgressKind = ptBatchEnd;
}

void TProgressDetails::StartItem(const std::string &name, uint32_t size) {
  ++ItemIndex;
  ItemTitle = name;
  ItemBytes = size;
  ItemDone = 0;
  ProgressKind = ptItemStart;
}

void TProgressDetails::AdvanceItem(uint32_t n) {
  BatchDone += n;
  ItemDone += n;
  ProgressKind = ptItemBytes;
}

void TProgressDetails::EndBatch() {
  ItemTitle.clear();
  ItemBytes = 0;
  ProgressKind = ptBatchEnd;
}

void TProgressDetails::StartBatchCount(uint32_t n) {
  ClearProgress();
  BatchFiles = n;
  ItemIndex = 0;
  ProgressKind = ptBatchFiles;
}

void TProgressDetails::StartBatchSize(int64_t n) {
  BatchBytes = n;
  BatchDone = 0;
  ItemTitle.clear();
  ItemBytes = 0;
  ItemDone = 0;
  BytesWritten = 0;
  ProgressKind = ptBatchBytes;
}

void TProgressDetails::StartExtra(int32_t code, const std::string &text, uint32_t size) {
  // Computed in 64 bits so that no code overflows; a sum outside 32 bits has no text.
  int64_t id = static_cast<int64_t>(code) + kExtraStepMessageBase;
  std::string title = id >= INT32_MIN && id <= INT32_MAX ? LookupMessageOr(static_cast<int32_t>(id), text) : text;
  ItemTitle = std::move(title);
  ItemBytes = size;
  ItemDone = 0;
  ProgressKind = ptExtraStart;
}

void TProgressDetails::AdvanceExtra(uint32_t n) {
  ItemDone += n;
  ProgressKind = ptExtraBytes;
}

void TProgressDetails::AddWritten(uint32_t n) { BytesWritten += n; }

uint32_t TProgressDetails::ItemPercent() const {
  if (ItemBytes == 0 || ItemDone == 0) return 0;
  if (ItemBytes < kSmallItemLimit) return static_cast<uint32_t>(ItemDone * 100u) / ItemBytes;
  return ItemDone / (ItemBytes / 100u);
}

int32_t TProgressDetails::BatchPercent() const {
  if (BatchBytes <= 0 || BatchDone <= 0) return 0;
  // The product wraps like the platform's 64-bit multiply instead of overflowing.
  auto product = static_cast<int64_t>(static_cast<uint64_t>(BatchDone) * 100u);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product / BatchBytes)));
}

}  // namespace qv::zip
