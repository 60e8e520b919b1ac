// The extraction driver: every step of one extraction and the clean-up after every exit.
#include "zip/engine/driver.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zip/archive/reader_messages.h"
#include "zip/core/zip_error.h"
#include "zip/engine/bridge_messages.h"
#include "zip/engine/callback_actions.h"
#include "zip/engine/callbacks.h"
#include "zip/engine/engine_errors.h"
#include "zip/engine/worker.h"

namespace qv::zip {
namespace {

using namespace bridge_message;
using reader_message::kMsgNoMemory;
using reader_message::kMsgZipNotOpened;

constexpr int32_t kTrue = -1;    // a record flag's true
constexpr int32_t kTailConstant = 7;
constexpr int32_t kField40 = -1; // the record's field at offset 40
constexpr size_t kMaxTempPath = 260;

int32_t Flag(bool b) { return b ? kTrue : 0; }

// member is a bit position, not a mask: a member with value 3 tests the bit worth 8. The shift
// binds tighter than the &.
bool Has(uint32_t options, ExtrOpt member) { return (options >> member & 1u) != 0; }

// Equal ignoring the case of the letters A to Z.
bool EqualsIgnoreCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// True when a password can come neither from a dialog, nor from the preset Password, nor from an
// OnPasswordError handler.
bool NoPasswordSource(const TZipWorker &w) {
  return w.Unattended && w.Password.empty() && !w.OnPasswordError;
}

// Deletes the joined temporary archive when the scope ends, whichever way.
class JoinedFile {
 public:
  // path_ stays empty for a single-part archive and after a failed join, so only a path handed to
  // Set is removed, not the archive the user named.
  ~JoinedFile() {
    if (!path_.empty()) EngineRemoveFile(path_);
  }
  void Set(const std::string &path) { path_ = path; }

 private:
  std::string path_;
};

// Clears ExtractInProgress and cancel when the extraction ends, whichever way.
class InProgressScope {
 public:
  explicit InProgressScope(TZipWorker &w) : w_(w) {
    // A cancel request left from earlier work would make EngineCallback answer cancel on its first
    // call.
    w_.SetCancel(false);
    w_.ExtractInProgress = true;
  }
  ~InProgressScope() {
    w_.SetCancel(false);
    w_.ExtractInProgress = false;
  }
  InProgressScope(const InProgressScope &) = delete;
  InProgressScope &operator=(const InProgressScope &) = delete;

 private:
  TZipWorker &w_;
};

// Drops the operation's hold on the engine when the scope ends.
class OperationHold {
 public:
  explicit OperationHold(TZipWorker &w) : w_(w) {}
  // Drops only the operation's reason; a library also held through LoadUnzipEngine stays loaded.
  ~OperationHold() { w_.UnzLoader->Unload(false); }
  OperationHold(const OperationHold &) = delete;
  OperationHold &operator=(const OperationHold &) = delete;

 private:
  TZipWorker &w_;
};

// The engine phase: record, strings and spec array live exactly as long as this object.
struct EnginePhase {
  // Value-initialised, so the fields RunEnginePhase sets in some cases only, such as SpecCount and
  // OutputToMemory, start as zero.
  UnzEngCommandRecord record{};
  CommandStrings strings;
  std::vector<std::string> specs;
  std::vector<UnzEngSpecEntry> spec_entries;
};

// Builds the record, adds the target directory, the specs and the memory blocks, then runs the
// engine. Failures leave as exceptions, which Extract reports after this function's scopes have
// unwound.
void RunEnginePhase(TZipWorker &w, int32_t mode, TZipStream *stream, const std::string &archive,
                    int32_t version) {
  // Resets the engine's count first, so a failure before the exec call, such as a missing target
  // directory, gives Extract a count of 0.
  w.Outcome.BeginRun();
  auto phase = std::make_unique<EnginePhase>();
  UnzEngCommandRecord &rec = phase->record;
  struct RecordScope {
    TZipWorker &w;
    ~RecordScope() { w.CommandRecord = nullptr; }
  } record_scope{w};
  // record_scope is declared after phase and so is destroyed before it: the worker's pointer is
  // null again by the time the record is freed.
  w.CommandRecord = &rec;
  BuildCommandRecord(w, rec, phase->strings, archive, version);

  const bool test = Has(w.ExtrOptions, ExtrTest);
  // A test run gets no target directory, so none is created or required for it.
  if (!w.ExtrBaseDir.empty() && !test) {
    // The result can be ignored because the directory check that follows also catches a failed
    // creation.
    if (Has(w.ExtrOptions, ExtrForceDirs)) EngineMakeDirPath(w.ExtrBaseDir);
    if (!EngineIsDirectory(w.ExtrBaseDir))
      throw EZipError::CreateByIdDrive(kMsgExtractDirMissing, w.ExtrBaseDir);
    phase->strings.extract_dir = w.ExtrBaseDir;
    rec.ExtractDirPtr = phase->strings.extract_dir.c_str();
  }

  const std::vector<std::string> &lines = *w.FSpecArgs;
  // One zeroed entry per line; the vector must not be resized after its address goes into the
  // record.
  phase->spec_entries.assign(lines.size(), UnzEngSpecEntry{});
  // With no lines, or "*.*" as the first, SpecCount stays 0 and any further lines are ignored.
  // Otherwise two lines give two entries and SpecCount 2.
  if (!lines.empty() && lines.front() != "*.*") {
    // The entries point into this copy, which lives as long as the record.
    phase->specs = lines;
    for (size_t i = 0; i < lines.size(); ++i)
      phase->spec_entries[i].Spec = phase->specs[i].c_str();
    rec.SpecCount = static_cast<int32_t>(lines.size());
  }
  rec.SpecArrayPtr = phase->spec_entries.empty() ? nullptr : phase->spec_entries.data();

  // Only the first line counts here, and the first directory entry matching it without regard to
  // case is taken. Without a match OutputToMemory stays 0.
  if (mode == kExtractEntryToMemory && !lines.empty()) {
    for (const auto &entry : w.DirEntries) {
      if (!EqualsIgnoreCase(entry->EntryName, lines.front())) continue;
      // The record gives the engine a 32-bit output size, and the block must be had in one
      // piece: a larger entry is refused before anything is reserved for it.
      const std::uint64_t size = entry->UnpackedSize64;
      if (size > UINT32_MAX || size > std::vector<std::uint8_t>().max_size() ||
          !ResizeStream(*w.ZipStream, static_cast<size_t>(size)))
        throw EZipError::CreateById(kMsgNoMemory, true);
      rec.OutputToMemory = kTrue;
      rec.OutputBuffer = StreamBlock(*w.ZipStream);
      rec.OutputSize = static_cast<uint32_t>(size);
      // Limits the engine to the first spec, the one the output block was sized for, even when
      // more lines were given.
      rec.SpecCount = 1;
      break;
    }
  } else if (mode == kExtractFromMemory && stream != nullptr) {
    // Unlike the single-entry case, nothing is resized here: the output block is ZipStream at the
    // size it already has.
    rec.InputFromMemory = kTrue;
    rec.InputBuffer = stream->Memory();
    rec.InputSize = static_cast<uint32_t>(stream->Size());
    rec.OutputToMemory = kTrue;
    rec.OutputBuffer = StreamBlock(*w.ZipStream);
    rec.OutputSize = static_cast<uint32_t>(w.ZipStream->Size());
  }
  rec.TailConstant = kTailConstant;
  w.HandlerFault.clear();
  // The memory modes run only once an output block is set, so an entry name that matched nothing
  // ends with ExtractedCount still 0.
  if (mode == kExtractToFiles || rec.OutputToMemory != 0) {
    ActiveExecScope exec_scope(&w);
    // Exec throws on a negative result, so this assignment happens only on success; after a
    // failure Extract takes the count from Outcome.
    w.ExtractedCount = w.UnzLoader->Exec(&rec);
  }
}

}  // namespace

void BuildCommandRecord(TZipWorker &w, UnzEngCommandRecord &rec, CommandStrings &strings,
                        const std::string &archive_path, int32_t version) {
  rec.EngineVersion = version;
  rec.Caller = &w;
  rec.Reserved40 = kField40;
  rec.CallbackProc = &EngineCallback;
  rec.TraceFlag = Flag(w.Trace);
  // Trace implies verbose.
  rec.VerboseFlag = Flag(w.Verbose || w.Trace);
  rec.WindowHandle = w.Unattended ? 0 : static_cast<uintptr_t>(w.OwnerWindow);
  rec.Reserved32 = 0;
  rec.Reserved36 = 0;
  const bool update = Has(w.ExtrOptions, ExtrUpdate);
  rec.UpdateFlag = Flag(update);
  // Update wins over freshen: with both options set, UpdateFlag is -1 and FreshenFlag 0.
  rec.FreshenFlag = Flag(Has(w.ExtrOptions, ExtrFreshen) && !update);
  rec.DirNamesFlag = Flag(Has(w.ExtrOptions, ExtrDirNames));
  rec.OverwriteFlag = Flag(Has(w.ExtrOptions, ExtrOverWrite));
  rec.TestFlag = Flag(Has(w.ExtrOptions, ExtrTest));
  // Copied before its address is taken; assigning to strings later could leave the record with a
  // dangling pointer.
  strings.archive = archive_path;
  rec.ArchiveNamePtr = strings.archive.c_str();
  rec.PasswordReqCount = w.PasswordReqCount;
  strings.password = w.Password;
  rec.PasswordPtr = strings.password.c_str();
}

void Extract(TZipWorker &w, int32_t mode, TZipStream *stream) {
  w.ExtractedCount = 0;
  w.ErrorCode = 0;
  w.ErrorMessage.clear();
  const uint32_t saved_req_count = w.PasswordReqCount;
  if (mode != kExtractFromMemory) {
    if (w.ZipFileName.empty()) {
      w.ReportMessage(kMsgNoZipFile, "");
      return;
    }
    // The directory is read only when no entries are known yet.
    if (w.EntryCount() == 0) w.List();
    if (w.EntryCount() == 0) {
      // Reports only if List has not already reported why the directory is empty.
      if (w.ErrorCode == 0) w.ReportMessage(kMsgZipNotOpened, "");
      return;
    }
  }
  // Must come before InProgressScope, whose destructor would otherwise clear the flag of the
  // extraction already running.
  if (w.ExtractInProgress) return;
  if (NoPasswordSource(w)) {
    w.PasswordReqCount = 0;
    w.ReportMessage(kMsgUnattendedWarning, "");
  }
  // The scopes end in reverse order: the engine hold is dropped first, then the joined archive is
  // deleted, and last the in-progress flag is cleared.
  InProgressScope in_progress(w);
  JoinedFile joined;

  std::string archive = w.ZipFileName;
  if (w.LastDiskNumber() != 0) {
    std::string dir = !w.TempDir.empty() ? TZipWorker::WithTrailingBackslash(w.TempDir)
                                         : EngineSystemTempPath(kMaxTempPath);
    // dir goes in as the target directory and is used afterwards as the path of the joined
    // archive.
    if (w.ReadSpan(w.ZipFileName, dir) != 0) return;
    joined.Set(dir);
    archive = dir;
  }

  int32_t version = 0;
  try {
    version = w.UnzLoader->LoadAtLeast(kMinUnzipVersion, false);
  } catch (const EZipError &e) {
    w.ReportException(e);
    version = 0;
  }
  if (version == 0) return;
  // Created only after a successful load. It keeps the library loaded across Exec, which takes and
  // drops a reason of its own.
  OperationHold hold(w);

  // After a failure the count is what the engine said was in place when its run ended (a full
  // disk stops the run after the entries before it were written), else 0.
  try {
    RunEnginePhase(w, mode, stream, archive, version);
  } catch (EZipError &e) {
    w.Outcome.RunStopped();
    if (!w.HandlerFault.empty()) e.SetMessage(e.Message() + w.HandlerFault);
    w.ReportException(e);
    w.ExtractedCount = w.Outcome.EngineCount();
  } catch (const std::exception &) {
    // Standard exceptions that are not zip errors, such as std::bad_alloc while the specs are
    // copied, end here with a general message.
    w.Outcome.RunStopped();
    w.ReportMessage(kMsgUnzipFatal, "");
    w.ExtractedCount = w.Outcome.EngineCount();
  }
  // Reached after success and after a caught failure alike; the early returns above leave the
  // specs in place.
  w.FSpecArgs->clear();
  // A memory extraction counts as successful only with exactly one entry, so at any other count
  // the block's contents are dropped.
  if (mode != kExtractToFiles && w.ExtractedCount != 1) w.ZipStream->Clear();
  if (NoPasswordSource(w)) w.PasswordReqCount = saved_req_count;
}

int32_t ExtractFiles(TZipWorker &w) {
  Extract(w, kExtractToFiles, nullptr);
  return w.ErrorCode;
}

int32_t LoadUnzipEngine(TZipWorker &w) {
  try {
    // The explicit reason outlasts single extractions, so the library stays loaded between them
    // until UnloadUnzipEngine.
    return w.UnzLoader->LoadAtLeast(kMinUnzipVersion, true);
  } catch (const EZipError &e) {
    w.ReportException(e);
    return 0;
  }
}

int32_t UnloadUnzipEngine(TZipWorker &w) { return w.UnzLoader->Unload(true); }

}  // namespace qv::zip
