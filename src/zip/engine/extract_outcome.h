// What a host that sees no dialog learns of the component's work: whether anything went wrong,
// the first report of it, and how many matching entries were not extracted intact. Fed by every
// report of the component (through the facade's OnMessage) and by the engine's callbacks: the
// batch announced, each entry starting, checksum mismatches, skips and the batch's end.
#ifndef QV_ZIP_ENGINE_EXTRACT_OUTCOME_H
#define QV_ZIP_ENGINE_EXTRACT_OUTCOME_H

#include <cstdint>
#include <string>

namespace qv::zip {

// Not thread-safe: it belongs to one worker and follows its operations.
class ExtractOutcome {
 public:
  // Forgets every failure and the state of the last engine run.
  void Clear();

  // One report (the code and text OnMessage receives). Code 0 is information, and the warnings
  // (the reader's kMsgStructureWarning and kMsgGarbageAtEnd, kMsgUnattendedWarning) and the
  // stand-in message of a skip event (kMsgSkipped, the skip itself arrives through
  // EntrySkipped) are no failure; any other code is an error. An error reported while an entry
  // is in progress makes that entry a failed one.
  void Report(int32_t code, const std::string &text);

  // The engine's callbacks of one run. BeginRun comes before the exec call.
  void BeginRun();
  void BatchAnnounced(uint32_t entries);
  void EntryStarted();
  // The entry's data did not match its checksum: whatever the answer, it is not intact.
  void ChecksumMismatch(const std::string &name);
  // error is the skip's error code, skip_type one of UNZENG_SKIP_*. A file on disk that was not
  // to be replaced, or that is not older than the entry, is no failure; every other skip is.
  void EntrySkipped(const std::string &name, int32_t error, uint32_t skip_type);
  // The engine's count of entries extracted (or tested) at the end of its batch.
  void BatchEnded(int32_t extracted);
  // The run ended with an error result: an entry in progress that has not failed yet, and every
  // announced entry not started, were not extracted. Nothing when the batch had ended.
  void RunStopped();

  bool Failed() const { return failed_; }
  // The first error report, with the entry's name where it concerns one; a skip or checksum
  // mismatch without a report of its own gives a text of the same form ("CRC error: name").
  const std::string &FirstMessage() const { return first_message_; }
  uint32_t FailedEntries() const { return failed_entries_; }
  // The engine's count at the end of the last run's batch; 0 when it sent none.
  int32_t EngineCount() const { return engine_count_; }
  // Empty when nothing failed; otherwise FirstMessage(), followed by " (1 entry failed)" or
  // " (N entries failed)" when entries failed.
  std::string Summary() const;

 private:
  enum class EntryState { kNone, kRunning, kFailed, kPassed };
  void EntryFailed(const std::string &fallback_text);
  void NoteFirst(const std::string &text, bool provisional);

  bool failed_ = false;
  std::string first_message_;
  // The first message stands in for a report that may still come for the same entry.
  bool first_provisional_ = false;
  uint64_t first_entry_ = 0;  // the serial of the entry it concerns
  uint32_t failed_entries_ = 0;

  bool batch_open_ = false;
  uint32_t batch_entries_ = 0;
  uint32_t started_ = 0;  // entries started in this batch; the current one is number started_
  EntryState current_ = EntryState::kNone;
  uint64_t serial_ = 0;   // counts every entry started since Clear: the current entry's serial
  int32_t engine_count_ = 0;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_EXTRACT_OUTCOME_H
