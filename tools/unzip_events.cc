// The unzip run's answers to the component's events: its messages and skips told on standard
// error, its progress on the bar, its password requests answered from the terminal or the
// password file.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/path_strings.h"
#include "system.h"
#include "terminal.h"
#include "unzip_run.h"
#include "zip/archive/part_names.h"

namespace qv::tools {
namespace {

// An entry's name as the component hands it to its events ("\" for "/"), for showing.
std::string Shown(const std::string &name) { return platform::ConvertSlashes(name, true); }

}  // namespace

void UnzipRun::ConnectReports() {
  zc_->OnMessage = [this](zip::TObject *, int32_t code, const std::string &message) { TellMessage(code, message); };
  zc_->OnExtractSkipped = [this](zip::TObject *, const std::string &name, zip::UnZipSkipTypes type, int32_t) {
    TellSkip(name, type);
  };
  zc_->OnProgressDetails = [this](zip::TObject *, zip::TProgressDetails &d) { ShowProgress(d); };
  zc_->OnCheckTerminate = [](zip::TObject *, bool &abort) {
    if (StopSignals::Caught() != 0) abort = true;
  };
}

void UnzipRun::SetUpPasswords() {
  zc_->OnPasswordError = [this](zip::TObject *, bool, std::string &new_password, const std::string &for_file,
                                uint32_t &repeat, zip::TMsgDlgBtn &action) {
    AskPassword(new_password, for_file, repeat, action);
  };
  if (request_.have_password_file) zc_->SetPassword(request_.file_password);
}

// The system's reason, for the archive or the first part of a split set that does not open.
std::string UnzipRun::ArchiveOpenFailure() const {
  const std::string &archive = request_.archive;
  if (worker_.LastDiskNumber() > 0) {
    // A split set whose last part was read: the first part that does not open is named.
    const bool compatible = (zc_->SpanOptions & (1u << zip::spCompatName)) != 0;
    for (std::int32_t k = 0; k < worker_.LastDiskNumber(); ++k) {
      std::string part = zip::PartFileName(worker_.ZipFileName, !compatible, k, worker_.LastDiskNumber(), compatible);
      std::string why = OpenFailure(part);
      if (!why.empty())
        return Quoted(archive) + ": part " + Quoted(part) + " of the split set could not be opened: " + why;
    }
  }
  std::string why = OpenFailure(archive);
  // A set of numbered parts named by its bare name: the first part missing after the first.
  const std::string first_part = zip::PartFileName(archive, false, 0, 0, false);
  if (!platform::FileExists(archive) && platform::FileExists(first_part)) {
    for (int k = 1; k < 999; ++k) {
      std::string part = zip::PartFileName(archive, false, k, 0, false);
      if (!platform::FileExists(part))
        return Quoted(archive) + ": the split set ends at " + Quoted(zip::PartFileName(archive, false, k - 1, 0, false)) +
               ", which is not its last part: " + Quoted(part) + " could not be opened: " + std::strerror(ENOENT);
    }
  }
  return Quoted(archive) + ": could not be opened" + (why.empty() ? "" : ": " + why);
}

void UnzipRun::TellMessage(int32_t code, const std::string &message) {
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The engine's own reports (numbers below the component's) name entries: shown with "/".
  if (code < 10000) text = Shown(text);
  text = Escaped(text);
  if (code == 0) {  // information: each name extracted, the engine loaded
    say_.Detail(text);
    return;
  }
  // A stop signal's cancel is told once, by the stop's own line.
  if (code == kMsgEngineCancelled && StopSignals::Caught() != 0) return;
  if (code == kMsgZipNotOpened || code == kMsgInputMissing) {
    failed_ = true;
    say_.Error(ArchiveOpenFailure());
    return;
  }
  if (code == kMsgExtractDirMissing && request_.have_dest && !legacy_) {
    const std::string why = MakeDirectoryFailure(request_.dest);
    if (!why.empty()) text = "the destination " + Quoted(request_.dest) + " could not be made: " + why;
  }
  if (ConcernsArchive(code)) text = Quoted(request_.archive) + ": " + text;
  if (say_.Verbose()) text = std::to_string(code) + ": " + text;
  if (code == kMsgStructureWarning || code == kMsgGarbageAtEnd || code == kMsgUnattendedWarning) {
    say_.Warning("warning: " + text);
    return;
  }
  failed_ = true;
  say_.Error(text);
}

// Skips: the ones the overwrite policy chose are counted (and named with -v); the others come
// with a report of their own, which names the reason, or are worded here.
void UnzipRun::TellSkip(const std::string &name, zip::UnZipSkipTypes type) {
  const int skip = static_cast<int>(type) + 1;
  if (const char *why = ChosenSkipReason(skip)) {
    ++kept_[skip];
    say_.Detail("skipped " + Quoted(Shown(name)) + ": " + why);
    return;
  }
  failed_ = true;
  if (say_.Last().find(Escaped(Shown(name))) == std::string::npos)
    say_.Error(Quoted(Shown(name)) + ": " + SkipReason(skip));
}

void UnzipRun::ShowProgress(const zip::TProgressDetails &d) {
  if (d.ProgressKind == zip::ptBatchFiles) batch_entries_ += d.BatchFiles;
  const std::uint64_t done = d.BatchDone > 0 ? static_cast<std::uint64_t>(d.BatchDone) : 0;
  if (request_.pipe) {
    progress_.items_total = piped_.items_total;
    progress_.items_done = piped_.items_done;
    progress_.bytes_total = piped_.bytes_total;
    progress_.bytes_done = piped_.bytes_done + done;
  } else {
    progress_.items_total = d.BatchFiles;
    progress_.items_done = d.ItemIndex > 0 ? static_cast<std::uint64_t>(d.ItemIndex - 1) : 0;
    progress_.bytes_total = d.BatchBytes > 0 ? static_cast<std::uint64_t>(d.BatchBytes) : 0;
    progress_.bytes_done = done;
  }
  if (d.ProgressKind == zip::ptItemStart) progress_.name = Shown(d.ItemTitle);
  bar_.Update(progress_);
}

// A wrong answer is asked again (up to the request count) with the entry named and the last
// answer said to be wrong; an empty answer skips the entry, Ctrl-C ends the run.
void UnzipRun::AskPassword(std::string &new_password, const std::string &for_file, uint32_t repeat,
                           zip::TMsgDlgBtn &action) {
  bar_.Clear();
  if (request_.have_password_file) {
    action = zip::mbCancel;  // the file's password did not fit: the entry is skipped
    return;
  }
  const std::uint32_t tries = zc_->PasswordReqCount();
  const std::uint32_t this_try = repeat < tries ? tries - repeat : 1;
  std::string prompt = this_try > 1 && last_asked_ == for_file
                           ? "Wrong password for " + Quoted(Shown(for_file)) + ", try " +
                                 std::to_string(this_try) + " of " + std::to_string(tries) + ": "
                           : "Password for " + Quoted(Shown(for_file)) + ": ";
  last_asked_ = for_file;
  std::string answer;
  Asked asked = AskTerminal(prompt, answer);
  if (asked == Asked::kStopped) {
    action = zip::mbAbort;  // the whole extraction ends
    return;
  }
  if (asked == Asked::kNoTerminal || answer.empty()) {
    action = zip::mbCancel;  // no (further) password: the entry is skipped
    return;
  }
  new_password = answer;
}

}  // namespace qv::tools
