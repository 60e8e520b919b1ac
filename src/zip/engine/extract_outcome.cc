// The outcome of the component's work for a host without dialogs: which reports are failures,
// and how the entries of an engine run are counted.
#include "zip/engine/extract_outcome.h"

#include "unzeng.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/bridge_messages.h"

namespace qv::zip {
namespace {

// Reports that are no failure: warnings, and the message that stands in for a skip event.
bool IsFailureReport(int32_t code) {
  return code != 0 && code != reader_message::kMsgStructureWarning &&
         code != reader_message::kMsgGarbageAtEnd && code != bridge_message::kMsgUnattendedWarning &&
         code != bridge_message::kMsgSkipped;
}

// The text that names a skip which came without a report of its own.
const char *SkipReason(uint32_t skip_type) {
  switch (skip_type) {
    case UNZENG_SKIP_BAD_PASSWORD: return "Wrong password";
    case UNZENG_SKIP_NO_PASSWORD: return "No password";
    case UNZENG_SKIP_UNKNOWN_METHOD: return "Method not supported";
    case UNZENG_SKIP_UNSAFE_PATH: return "Unsafe path refused";
    case UNZENG_SKIP_UNSAFE_LINK: return "Unsafe link refused";
    case UNZENG_SKIP_CRC_DISCARDED: return "CRC error, file discarded";
    case UNZENG_SKIP_DATA_ERROR: return "Damaged data";
    case UNZENG_SKIP_WRITE_ERROR: return "Cannot write the file";
    case UNZENG_SKIP_NO_MEMORY_BLOCK: return "No memory for the output";
    default: return "Not extracted";
  }
}

bool IsChosenSkip(uint32_t skip_type) {
  return skip_type == UNZENG_SKIP_NOT_ON_DISK || skip_type == UNZENG_SKIP_NO_OVERWRITE ||
         skip_type == UNZENG_SKIP_NOT_NEWER;
}

}  // namespace

void ExtractOutcome::Clear() { *this = ExtractOutcome(); }

void ExtractOutcome::NoteFirst(const std::string &text, bool provisional) {
  failed_ = true;
  // A real report replaces the stand-in text made for the same entry.
  bool replace = first_provisional_ && !provisional && current_ != EntryState::kNone &&
                 first_entry_ == serial_;
  if (!first_message_.empty() && !replace) return;
  first_message_ = text;
  first_provisional_ = provisional;
  first_entry_ = serial_;
}

void ExtractOutcome::Report(int32_t code, const std::string &text) {
  if (!IsFailureReport(code)) return;
  NoteFirst(text.empty() ? "Error " + std::to_string(code) : text, false);
  if (current_ == EntryState::kRunning) {
    current_ = EntryState::kFailed;
    ++failed_entries_;
  }
}

void ExtractOutcome::BeginRun() {
  batch_open_ = false;
  batch_entries_ = 0;
  started_ = 0;
  current_ = EntryState::kNone;
  engine_count_ = 0;
}

void ExtractOutcome::BatchAnnounced(uint32_t entries) {
  batch_open_ = true;
  batch_entries_ = entries;
  started_ = 0;
  current_ = EntryState::kNone;
}

void ExtractOutcome::EntryStarted() {
  ++started_;
  ++serial_;
  current_ = EntryState::kRunning;
}

void ExtractOutcome::EntryFailed(const std::string &fallback_text) {
  NoteFirst(fallback_text, true);
  if (current_ == EntryState::kFailed) return;
  current_ = EntryState::kFailed;
  ++failed_entries_;
}

void ExtractOutcome::ChecksumMismatch(const std::string &name) {
  if (current_ == EntryState::kNone) EntryStarted();
  EntryFailed("CRC error: " + name);
}

void ExtractOutcome::EntrySkipped(const std::string &name, int32_t error, uint32_t skip_type) {
  if (current_ == EntryState::kNone) EntryStarted();
  if (error == 0 && IsChosenSkip(skip_type)) {
    if (current_ == EntryState::kRunning) current_ = EntryState::kPassed;
    return;
  }
  EntryFailed(std::string(SkipReason(skip_type)) + ": " + name);
}

void ExtractOutcome::BatchEnded(int32_t extracted) {
  engine_count_ = extracted > 0 ? extracted : 0;
  // After a stop the batch ends early: the entries never started were not extracted.
  if (batch_open_ && batch_entries_ > started_) failed_entries_ += batch_entries_ - started_;
  batch_open_ = false;
  current_ = EntryState::kNone;
}

void ExtractOutcome::RunStopped() {
  if (!batch_open_) return;
  if (current_ == EntryState::kRunning) ++failed_entries_;
  if (batch_entries_ > started_) failed_entries_ += batch_entries_ - started_;
  batch_open_ = false;
  current_ = EntryState::kNone;
}

std::string ExtractOutcome::Summary() const {
  if (!failed_) return std::string();
  std::string text = first_message_;
  if (failed_entries_ == 1) text += " (1 entry failed)";
  else if (failed_entries_ > 1) text += " (" + std::to_string(failed_entries_) + " entries failed)";
  return text;
}

}  // namespace qv::zip
