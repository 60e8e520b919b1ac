// quorvane unzip: the Unzip chore's steps on one zip component: the entries chosen by
// patterns extracted to files, tested or written to standard output, with a progress bar on a
// terminal, the component's messages on standard error and passwords asked on the terminal or
// read from a file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "entry_patterns.h"
#include "platform/path_strings.h"
#include "system.h"
#include "terminal.h"
#include "unzip_run.h"
#include "zip/archive/compatible_names.h"

namespace qv::tools {
namespace {

// Memory output holds one entry at a time: larger entries are refused before anything is
// reserved for them (the size is the archive's claim).
constexpr std::uint64_t kMaxPipedEntry = 256ull << 20;

int Run(const Invocation &invocation);
const Command kCommand{
    "unzip",
    "ARCHIVE [PATTERN...] [-d DESTDIR] [-x PATTERN]... [-o POLICY] [-t | -p] [--password-file FILE]\n"
    "ARCHIVE DESTDIR PATTERN",
    "Extract, test or print the entries of a zip archive.",
    "Extracts the entries of ARCHIVE that match any PATTERN (every entry when none is given) "
    "into DESTDIR (default: the current directory), keeping stored directories. A pattern "
    "matches the whole stored name: \"*\" stands for any characters (\"/\" included), \"?\" for "
    "one, case is ignored for A to Z and \"/\" and \"\\\" are alike; \"[\" has no special "
    "meaning; \"*.*\" selects every entry. Quote patterns so that the shell leaves them alone. "
    "Split sets (name.z01 ... name.zip, or name001.zip ... named name.zip) are joined first.\n\n"
    "The older form ARCHIVE DESTDIR PATTERN is still read: without -d, -t and -p, three "
    "operands whose second matches no entry of the archive are taken as the archive, the "
    "destination (which must exist then) and one pattern.\n\n"
    "A password is asked on the terminal (not echoed; up to 3 tries an entry, an empty answer "
    "skips the entry) or read from the first line of FILE; it is never taken from the command "
    "line. Without a terminal nothing waits: an entry without a usable password is skipped.\n\n"
    "On a terminal a progress bar runs on standard error (not with -q). Messages go to standard "
    "error, each once; names and messages from the archive are shown with control characters "
    "escaped. -q prints errors only; -v adds each name extracted, what the overwrite policy "
    "skipped, the message numbers and the class of an internal error. Exit status: 0 when every chosen "
    "entry was extracted (or tested) intact, warnings alone included; 1 when anything failed, "
    "the archive could not be read or a pattern matched nothing; 2 for a bad command line; "
    "128 + the signal's number when " QV_STOP_SIGNALS_TEXT " stopped it (the entry being "
    "written is dropped, files it would have replaced stay as they were).",
    {{"dest", 'd', "DESTDIR",
      "Extract into DESTDIR, made (with its parents) when missing. Default: the current directory."},
     {"exclude", 'x', "PATTERN", "Leave out the entries matching PATTERN (may be given several times)."},
     {"overwrite", 'o', "POLICY",
      "What to do with a file that exists already: always (replace it; the default), never (keep "
      "it, and say how many were kept), newer (extract an entry when its file is missing or "
      "older than the entry) or freshen (replace only files that exist and are older)."},
     {"test", 't', nullptr,
      "Check every chosen entry (decompress, CRC, authentication) and write nothing; prints \"N "
      "entries tested, M failed\" and exits 1 when any failed."},
     {"pipe", 'p', nullptr,
      "Write the data of the chosen entries, in archive order, to standard output and nothing "
      "else there. Each entry is held in memory: one larger than 256 MiB is refused."},
     {"password-file", 0, "FILE", "Read the password from the first line of FILE."}},
    1,
    kAnyCount,
    Run};
Registrar registrar(kCommand);

int Run(const Invocation &invocation) {
  UnzipRequest request;
  if (!ReadRequest(invocation, request)) return 2;
  UnzipRun run(invocation, std::move(request));
  return run.Run();
}

std::string Counted(std::uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

UnzipRun::UnzipRun(const Invocation &invocation, UnzipRequest request)
    : request_(std::move(request)),
      bar_(STDERR_FILENO, !invocation.Quiet()),
      say_(bar_, invocation.verbosity),
      zc_(std::make_unique<zip::TZipComponent>(nullptr)),
      worker_(zc_->Worker()) {
  SetUpComponent(invocation);
  ConnectReports();
  SetUpPasswords();
}

void UnzipRun::SetUpComponent(const Invocation &invocation) {
  // The command line prints what the component reports instead of showing message boxes, and
  // answers password requests itself, so that it never waits without a terminal.
  zc_->Unattended = true;
  // Directory entries are listed too, so that patterns see every stored name.
  zc_->UseDirOnlyEntries = true;
  zc_->Verbose = invocation.Verbose();
  zc_->SetPasswordReqCount(3);
  if (zip::UsesCompatiblePartNames(request_.archive)) zc_->SpanOptions |= 1u << zip::spCompatName;
}

int UnzipRun::Stopped() {
  bar_.Finish();
  const int signal = StopSignals::Caught();
  std::fprintf(stderr, "quorvane unzip: stopped by %s\n", StopSignals::Name(signal));
  return StopSignals::ExitStatus(signal);
}

void UnzipRun::ReportException(const Exception &e) {
  failed_ = true;
  std::string text = Escaped(e.Message());
  say_.Error(say_.Verbose() ? std::string(e.ClassName()) + ": " + text : text);
}

int UnzipRun::Run() {
  ReadDirectory();
  if (StopSignals::Caught() != 0) return Stopped();
  if (worker_.EntryCount() == 0) return TellEmptyArchive();
  ListNames();
  if (std::optional<int> end = ReadOperands()) return *end;
  if (std::optional<int> end = ChooseEntries()) return *end;
  return request_.pipe ? PipeEntries() : ExtractOrTest();
}

void UnzipRun::ReadDirectory() {
  try {
    zc_->SetZipFileName(request_.archive);
  } catch (const Exception &e) {
    ReportException(e);
  }
}

int UnzipRun::TellEmptyArchive() {
  if (failed_) return 1;
  const std::string why = OpenFailure(request_.archive);
  if (!why.empty() || worker_.ErrorCode != 0) {
    say_.Error(ArchiveOpenFailure());
    return 1;
  }
  say_.Warning(Quoted(request_.archive) + ": archive is empty");
  // A pattern that asks for some entry (not "*" or "*.*", which ask for every one) matches
  // nothing there; in the older form the first of two operands is the destination.
  std::vector<std::string> asked = request_.patterns;
  if (!request_.have_dest && !request_.test && !request_.pipe && asked.size() == 2) asked.erase(asked.begin());
  bool unmatched = false;
  for (const std::string &p : asked)
    if (p != "*" && p != "*.*") {
      say_.Error("no entry matches " + Quoted(p));
      unmatched = true;
    }
  return unmatched ? 1 : 0;
}

void UnzipRun::ListNames() {
  names_.reserve(worker_.DirEntries.size());
  for (const auto &e : worker_.DirEntries) names_.push_back(platform::ConvertSlashes(e->EntryName, true));
  for (const std::string &n : names_) folded_names_.insert(FoldedName(n));
}

bool UnzipRun::MatchesSomeEntry(const std::string &pattern) const {
  if (IsLiteral(pattern)) return folded_names_.count(FoldedName(pattern)) != 0;
  for (const std::string &n : names_)
    if (pattern == "*.*" || Matches(pattern, n)) return true;
  return false;
}

// The older form ARCHIVE DESTDIR PATTERN, told by a second operand that matches nothing, and
// the patterns that match no entry.
std::optional<int> UnzipRun::ReadOperands() {
  std::vector<std::string> &patterns = request_.patterns;
  if (!request_.have_dest && !request_.test && !request_.pipe && patterns.size() == 2 &&
      !MatchesSomeEntry(patterns[0])) {
    legacy_ = true;
    request_.dest = patterns[0];
    patterns.erase(patterns.begin());
    const std::string &dest = request_.dest;
    if (!IsDirectory(dest)) {
      say_.Error("destination " + Quoted(dest) + " must exist (three operands, read as ARCHIVE DESTDIR PATTERN "
                 "since no entry matches " + Quoted(dest) + "; -d DESTDIR makes a missing one)");
      return 1;
    }
  }
  std::vector<std::string> unmatched;
  for (const std::string &p : patterns)
    if (!MatchesSomeEntry(p)) unmatched.push_back(p);
  for (const std::string &p : unmatched) say_.Error("no entry matches " + Quoted(p));
  if (!patterns.empty() && unmatched.size() == patterns.size()) return 1;
  if (!unmatched.empty()) failed_ = true;
  return std::nullopt;
}

// The chosen entries: the engine selects by the patterns; entries left out by -x are named to
// it one by one instead.
std::optional<int> UnzipRun::ChooseEntries() {
  const std::vector<std::string> &patterns = request_.patterns;
  specs_ = patterns;
  chosen_.assign(names_.size(), true);
  std::size_t chosen_count = names_.size();
  const PatternSet included(patterns), excluded(request_.excludes);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    chosen_[i] = (patterns.empty() || included.Matches(names_[i])) && !excluded.Matches(names_[i]);
    if (!chosen_[i]) --chosen_count;
  }
  bool excluded_any = false;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (!chosen_[i] && (patterns.empty() || included.Matches(names_[i]))) excluded_any = true;
  if (chosen_count == 0) {
    say_.Warning("every matching entry is excluded: nothing to do");
    return failed_ ? 1 : 0;
  }
  if (excluded_any) {
    specs_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!chosen_[i]) continue;
      // A name with wildcard characters, given as a pattern, may match entries left out.
      if (names_[i].find_first_of("*?") != std::string::npos)
        for (std::size_t j = 0; j < names_.size(); ++j)
          if (!chosen_[j] && Matches(names_[i], names_[j])) {
            say_.Error("cannot leave out " + Quoted(names_[j]) + " and extract " + Quoted(names_[i]) +
                       ": that name holds wildcard characters that match both");
            return 1;
          }
      specs_.push_back(names_[i]);
    }
  }
  // "*.*" selects every entry only as the first pattern.
  for (std::size_t i = 1; i < specs_.size(); ++i)
    if (specs_[i] == "*.*") std::swap(specs_[0], specs_[i]);
  return std::nullopt;
}

bool UnzipRun::IsPipedFile(std::size_t i) const {
  return chosen_[i] && !(!names_[i].empty() && names_[i].back() == '/');
}

// One entry through memory to standard output; false when it could not be had.
bool UnzipRun::PipeEntry(const zip::ZipDirEntry &e, const std::string &name) {
  if (e.UnpackedSize64 > kMaxPipedEntry) {
    say_.Error(Quoted(name) + ": " + ProgressBar::HumanBytes(e.UnpackedSize64) +
               " is more than -p holds in memory (" + ProgressBar::HumanBytes(kMaxPipedEntry) +
               "); extract it to a file instead");
    return false;
  }
  try {
    zc_->ExtractFileToStream(e.EntryName);
  } catch (const Exception &ex) {
    ReportException(ex);
  }
  if (worker_.ExtractedCount != 1) return false;
  const zip::TZipStream &stream = *worker_.ZipStream;
  bar_.Clear();
  const bool written = std::fwrite(stream.Memory(), 1, stream.Size(), stdout) == stream.Size() &&
                       std::fflush(stdout) == 0;
  worker_.ZipStream->Clear();
  return written;
}

// The data of the chosen files, in archive order, on standard output.
int UnzipRun::PipeEntries() {
  SetBinaryOutput(stdout);  // entries' bytes as they are
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!IsPipedFile(i)) continue;
    ++piped_.items_total;
    piped_.bytes_total += worker_.DirEntries[i]->UnpackedSize64;
  }
  // Held for the whole loop, not loaded again for each entry.
  try {
    zc_->LoadUnzipEngine();
  } catch (const Exception &ex) {
    ReportException(ex);
  }
  for (std::size_t i = 0; i < names_.size() && StopSignals::Caught() == 0; ++i) {
    if (!IsPipedFile(i)) continue;
    const zip::ZipDirEntry &e = *worker_.DirEntries[i];
    if (!PipeEntry(e, names_[i])) failed_ = true;
    if (std::ferror(stdout)) {
      say_.Error(std::string("cannot write to standard output: ") + std::strerror(errno));
      return 1;
    }
    ++piped_.items_done;
    piped_.bytes_done += e.UnpackedSize64;
  }
  zc_->UnloadUnzipEngine();
  bar_.Finish();
  if (StopSignals::Caught() != 0) return Stopped();
  say_.Detail(Counted(piped_.items_done, "entry", "entries") + " written to standard output");
  return failed_ || zc_->Outcome().Failed() ? 1 : 0;
}

// The chosen entries extracted to files under the destination, or tested.
int UnzipRun::ExtractOrTest() {
  zc_->ExtrBaseDir = request_.dest;
  std::uint32_t options = 1u << zip::ExtrDirNames;
  switch (request_.policy) {
    case Policy::kAlways: options |= 1u << zip::ExtrOverWrite; break;
    case Policy::kNever: break;  // the engine asks; no handler answers: the file is kept
    case Policy::kNewer: options |= 1u << zip::ExtrOverWrite | 1u << zip::ExtrUpdate; break;
    case Policy::kFreshen: options |= 1u << zip::ExtrOverWrite | 1u << zip::ExtrFreshen; break;
  }
  if (request_.test) options |= 1u << zip::ExtrTest;
  if (!legacy_) options |= 1u << zip::ExtrForceDirs;
  zc_->ExtrOptions = options;
  zc_->SetFSpecArgs(specs_);
  try {
    zc_->LoadUnzipEngine();
    zc_->ExtractFiles();
    zc_->UnloadUnzipEngine();
  } catch (const Exception &e) {
    ReportException(e);
  }
  bar_.Finish();
  if (StopSignals::Caught() != 0) return Stopped();
  failed_ = failed_ || zc_->Outcome().Failed();
  return request_.test ? ReportTest() : ReportExtraction();
}

int UnzipRun::ReportTest() {
  const std::uint32_t failures = zc_->Outcome().FailedEntries();
  // Nothing reached the test (the set could not be joined): the error says so, no count.
  if (batch_entries_ == 0 && failed_) return 1;
  if (!say_.Quiet() || failures > 0)
    std::fprintf(say_.Quiet() ? stderr : stdout, "%s tested, %u failed\n",
                 Counted(batch_entries_, "entry", "entries").c_str(), failures);
  return failed_ ? 1 : 0;
}

int UnzipRun::ReportExtraction() {
  if (!say_.Quiet())
    std::fprintf(stdout, "%s extracted\n",
                 Counted(static_cast<std::uint64_t>(worker_.ExtractedCount > 0 ? worker_.ExtractedCount : 0), "entry",
                         "entries").c_str());
  if (kept_[UNZENG_SKIP_NO_OVERWRITE] > 0)
    say_.Warning(Counted(kept_[UNZENG_SKIP_NO_OVERWRITE], "existing file", "existing files") +
                 " kept (--overwrite never)" + (say_.Verbose() ? "" : "; -v names them"));
  if (kept_[UNZENG_SKIP_NOT_NEWER] > 0)
    say_.Warning(Counted(kept_[UNZENG_SKIP_NOT_NEWER], "entry", "entries") +
                 " skipped: the file on disk is not older" + (say_.Verbose() ? "" : "; -v names them"));
  if (kept_[UNZENG_SKIP_NOT_ON_DISK] > 0)
    say_.Detail(Counted(kept_[UNZENG_SKIP_NOT_ON_DISK], "entry", "entries") + " skipped: no file of that name to freshen");
  return failed_ ? 1 : 0;
}

}  // namespace qv::tools
