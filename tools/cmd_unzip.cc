// quorvane unzip: the Unzip chore's steps on one zip component: the entries chosen by
// patterns extracted to files, tested or written to standard output, with a progress bar on a
// terminal, the component's messages on standard error and passwords asked on the terminal or
// read from a file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "entry_patterns.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "progress.h"
#include "stop_signals.h"
#include "system.h"
#include "terminal.h"
#include "unzeng.h"
#include "unzip_report.h"
#include "unzip_request.h"
#include "zip/archive/compatible_names.h"
#include "zip/archive/part_names.h"
#include "zip/component/zip_component.h"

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

// An entry's name as the component hands it to its events ("\" for "/"), for showing.
std::string Shown(const std::string &name) { return platform::ConvertSlashes(name, true); }

std::string Counted(std::uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int Run(const Invocation &invocation) {
  UnzipRequest request;
  if (!ReadRequest(invocation, request)) return 2;
  const Policy policy = request.policy;
  const bool test = request.test;
  const bool pipe = request.pipe;
  const bool have_dest = request.have_dest;
  std::string &dest = request.dest;
  const std::string &archive = request.archive;
  std::vector<std::string> &patterns = request.patterns;
  const std::vector<std::string> &excludes = request.excludes;
  const bool have_password_file = request.have_password_file;
  const std::string &file_password = request.file_password;

  // A stop signal becomes the component's cancel: the engine stops at its next report, removes
  // the file it was writing and leaves the existing files as they were.
  StopSignals stop_signals;
  ProgressBar bar(STDERR_FILENO, !invocation.Quiet());
  Reporter say(bar, invocation.verbosity);
  auto zc = std::make_unique<zip::TZipComponent>(nullptr);
  zip::TZipWorker &worker = zc->Worker();
  // The command line prints what the component reports instead of showing message boxes, and
  // answers password requests itself, so that it never waits without a terminal.
  zc->Unattended = true;
  // Directory entries are listed too, so that patterns see every stored name.
  zc->UseDirOnlyEntries = true;
  zc->Verbose = invocation.Verbose();
  zc->SetPasswordReqCount(3);
  if (zip::UsesCompatiblePartNames(archive)) zc->SpanOptions |= 1u << zip::spCompatName;

  bool failed = false;
  bool legacy = false;  // the older form ARCHIVE DESTDIR PATTERN, told below
  // Reasons the archive could not be read, worded with the archive's name and the system's
  // reason; a missing part of a split set is named.
  auto open_failure = [&]() -> std::string {
    if (worker.LastDiskNumber() > 0) {
      // A split set whose last part was read: the first part that does not open is named.
      const bool compatible = (zc->SpanOptions & (1u << zip::spCompatName)) != 0;
      for (std::int32_t k = 0; k < worker.LastDiskNumber(); ++k) {
        std::string part = zip::PartFileName(worker.ZipFileName, !compatible, k, worker.LastDiskNumber(), compatible);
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
  };
  zc->OnMessage = [&](zip::TObject *, int32_t code, const std::string &message) {
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The engine's own reports (numbers below the component's) name entries: shown with "/".
    if (code < 10000) text = Shown(text);
    text = Escaped(text);
    if (code == 0) {  // information: each name extracted, the engine loaded
      say.Detail(text);
      return;
    }
    // A stop signal's cancel is told once, by the stop's own line.
    if (code == kMsgUserCancelled && StopSignals::Caught() != 0) return;
    if (code == kMsgCannotOpen || code == kMsgInputMissing) {
      failed = true;
      say.Error(open_failure());
      return;
    }
    if (code == kMsgExtractDirMissing && have_dest && !legacy) {
      const std::string why = MakeDirectoryFailure(dest);
      if (!why.empty()) text = "the destination " + Quoted(dest) + " could not be made: " + why;
    }
    if (ConcernsArchive(code)) text = Quoted(archive) + ": " + text;
    if (say.Verbose()) text = std::to_string(code) + ": " + text;
    if (code == kMsgStructureWarning || code == kMsgGarbageAtEnd || code == kMsgUnattendedWarning) {
      say.Warning("warning: " + text);
      return;
    }
    failed = true;
    say.Error(text);
  };
  // Skips: the ones the overwrite policy chose are counted (and named with -v); the others come
  // with a report of their own, which names the reason, or are worded here.
  std::uint64_t kept[UNZENG_SKIP_NOT_NEWER + 1] = {};
  zc->OnExtractSkipped = [&](zip::TObject *, const std::string &name, zip::UnZipSkipTypes type, int32_t) {
    const int skip = static_cast<int>(type) + 1;
    if (const char *why = ChosenSkipReason(skip)) {
      ++kept[skip];
      say.Detail("skipped " + Quoted(Shown(name)) + ": " + why);
      return;
    }
    failed = true;
    if (say.Last().find(Escaped(Shown(name))) == std::string::npos)
      say.Error(Quoted(Shown(name)) + ": " + SkipReason(skip));
  };
  ProgressState progress;
  std::uint64_t batch_entries = 0;
  // -p runs the engine once an entry: the bar counts over all of them.
  ProgressState piped;
  zc->OnProgressDetails = [&](zip::TObject *, zip::TProgressDetails &d) {
    if (d.ProgressKind == zip::ptBatchFiles) batch_entries += d.BatchFiles;
    const std::uint64_t done = d.BatchDone > 0 ? static_cast<std::uint64_t>(d.BatchDone) : 0;
    if (pipe) {
      progress.items_total = piped.items_total;
      progress.items_done = piped.items_done;
      progress.bytes_total = piped.bytes_total;
      progress.bytes_done = piped.bytes_done + done;
    } else {
      progress.items_total = d.BatchFiles;
      progress.items_done = d.ItemIndex > 0 ? static_cast<std::uint64_t>(d.ItemIndex - 1) : 0;
      progress.bytes_total = d.BatchBytes > 0 ? static_cast<std::uint64_t>(d.BatchBytes) : 0;
      progress.bytes_done = done;
    }
    if (d.ProgressKind == zip::ptItemStart) progress.name = Shown(d.ItemTitle);
    bar.Update(progress);
  };
  zc->OnCheckTerminate = [](zip::TObject *, bool &abort) {
    if (StopSignals::Caught() != 0) abort = true;
  };
  // A wrong answer is asked again (up to the request count) with the entry named and the
  // last answer said to be wrong; an empty answer skips the entry, Ctrl-C ends the run.
  std::string last_asked;
  zc->OnPasswordError = [&](zip::TObject *, bool, std::string &new_password, const std::string &for_file,
                            uint32_t &repeat, zip::TMsgDlgBtn &action) {
    bar.Clear();
    if (have_password_file) {
      action = zip::mbCancel;  // the file's password did not fit: the entry is skipped
      return;
    }
    const std::uint32_t tries = zc->PasswordReqCount();
    const std::uint32_t this_try = repeat < tries ? tries - repeat : 1;
    std::string prompt = this_try > 1 && last_asked == for_file
                             ? "Wrong password for " + Quoted(Shown(for_file)) + ", try " +
                                   std::to_string(this_try) + " of " + std::to_string(tries) + ": "
                             : "Password for " + Quoted(Shown(for_file)) + ": ";
    last_asked = for_file;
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
  };
  if (have_password_file) zc->SetPassword(file_password);

  auto stopped = [&]() -> int {
    bar.Finish();
    const int signal = StopSignals::Caught();
    std::fprintf(stderr, "quorvane unzip: stopped by %s\n", StopSignals::Name(signal));
    return StopSignals::ExitStatus(signal);
  };
  auto report_exception = [&](const Exception &e) {
    failed = true;
    std::string text = Escaped(e.Message());
    say.Error(say.Verbose() ? std::string(e.ClassName()) + ": " + text : text);
  };

  // --- The directory. ---------------------------------------------------------------------
  try {
    zc->SetZipFileName(archive);
  } catch (const Exception &e) {
    report_exception(e);
  }
  if (StopSignals::Caught() != 0) return stopped();
  if (worker.EntryCount() == 0) {
    if (failed) return 1;
    const std::string why = OpenFailure(archive);
    if (!why.empty() || worker.ErrorCode != 0) {
      say.Error(open_failure());
      return 1;
    }
    say.Warning(Quoted(archive) + ": archive is empty");
    // A pattern that asks for some entry (not "*" or "*.*", which ask for every one) matches
    // nothing there; in the older form the first of two operands is the destination.
    std::vector<std::string> asked = patterns;
    if (!have_dest && !test && !pipe && asked.size() == 2) asked.erase(asked.begin());
    bool unmatched = false;
    for (const std::string &p : asked)
      if (p != "*" && p != "*.*") {
        say.Error("no entry matches " + Quoted(p));
        unmatched = true;
      }
    return unmatched ? 1 : 0;
  }
  std::vector<std::string> names;
  names.reserve(worker.DirEntries.size());
  for (const auto &e : worker.DirEntries) names.push_back(platform::ConvertSlashes(e->EntryName, true));
  std::unordered_set<std::string> folded_names;
  for (const std::string &n : names) folded_names.insert(FoldedName(n));
  auto matches_some_entry = [&](const std::string &pattern) {
    if (IsLiteral(pattern)) return folded_names.count(FoldedName(pattern)) != 0;
    for (const std::string &n : names)
      if (pattern == "*.*" || Matches(pattern, n)) return true;
    return false;
  };

  // The older form: ARCHIVE DESTDIR PATTERN, told by a second operand that matches nothing.
  if (!have_dest && !test && !pipe && patterns.size() == 2 && !matches_some_entry(patterns[0])) {
    legacy = true;
    dest = patterns[0];
    patterns.erase(patterns.begin());
    if (!IsDirectory(dest)) {
      say.Error("destination " + Quoted(dest) + " must exist (three operands, read as ARCHIVE DESTDIR PATTERN "
                "since no entry matches " + Quoted(dest) + "; -d DESTDIR makes a missing one)");
      return 1;
    }
  }
  std::vector<std::string> unmatched;
  for (const std::string &p : patterns)
    if (!matches_some_entry(p)) unmatched.push_back(p);
  for (const std::string &p : unmatched) say.Error("no entry matches " + Quoted(p));
  if (!patterns.empty() && unmatched.size() == patterns.size()) return 1;
  if (!unmatched.empty()) failed = true;

  // The chosen entries: the engine selects by the patterns; entries left out by -x are named
  // to it one by one instead.
  std::vector<std::string> specs = patterns;
  std::vector<bool> chosen(names.size(), true);
  std::size_t chosen_count = names.size();
  const PatternSet included(patterns), excluded(excludes);
  for (std::size_t i = 0; i < names.size(); ++i) {
    chosen[i] = (patterns.empty() || included.Matches(names[i])) && !excluded.Matches(names[i]);
    if (!chosen[i]) --chosen_count;
  }
  bool excluded_any = false;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!chosen[i] && (patterns.empty() || included.Matches(names[i]))) excluded_any = true;
  if (chosen_count == 0) {
    say.Warning("every matching entry is excluded: nothing to do");
    return failed ? 1 : 0;
  }
  if (excluded_any) {
    specs.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!chosen[i]) continue;
      // A name with wildcard characters, given as a pattern, may match entries left out.
      if (names[i].find_first_of("*?") != std::string::npos)
        for (std::size_t j = 0; j < names.size(); ++j)
          if (!chosen[j] && Matches(names[i], names[j])) {
            say.Error("cannot leave out " + Quoted(names[j]) + " and extract " + Quoted(names[i]) +
                      ": that name holds wildcard characters that match both");
            return 1;
          }
      specs.push_back(names[i]);
    }
  }
  // "*.*" selects every entry only as the first pattern.
  for (std::size_t i = 1; i < specs.size(); ++i)
    if (specs[i] == "*.*") std::swap(specs[0], specs[i]);

  // --- Standard output. ---------------------------------------------------------------------
  if (pipe) {
    SetBinaryOutput(stdout);  // entries' bytes as they are
    auto is_file = [&](std::size_t i) { return chosen[i] && !(!names[i].empty() && names[i].back() == '/'); };
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!is_file(i)) continue;
      ++piped.items_total;
      piped.bytes_total += worker.DirEntries[i]->UnpackedSize64;
    }
    // One entry through memory to standard output; false when it could not be had.
    auto pipe_entry = [&](const zip::ZipDirEntry &e, const std::string &name) {
      if (e.UnpackedSize64 > kMaxPipedEntry) {
        say.Error(Quoted(name) + ": " + ProgressBar::HumanBytes(e.UnpackedSize64) +
                  " is more than -p holds in memory (" + ProgressBar::HumanBytes(kMaxPipedEntry) +
                  "); extract it to a file instead");
        return false;
      }
      try {
        zc->ExtractFileToStream(e.EntryName);
      } catch (const Exception &ex) {
        report_exception(ex);
      }
      if (worker.ExtractedCount != 1) return false;
      const zip::TZipStream &stream = *worker.ZipStream;
      bar.Clear();
      const bool written = std::fwrite(stream.Memory(), 1, stream.Size(), stdout) == stream.Size() &&
                           std::fflush(stdout) == 0;
      worker.ZipStream->Clear();
      return written;
    };
    // Held for the whole loop, not loaded again for each entry.
    try {
      zc->LoadUnzipEngine();
    } catch (const Exception &ex) {
      report_exception(ex);
    }
    for (std::size_t i = 0; i < names.size() && StopSignals::Caught() == 0; ++i) {
      if (!is_file(i)) continue;
      const zip::ZipDirEntry &e = *worker.DirEntries[i];
      if (!pipe_entry(e, names[i])) failed = true;
      if (std::ferror(stdout)) {
        say.Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
      }
      ++piped.items_done;
      piped.bytes_done += e.UnpackedSize64;
    }
    zc->UnloadUnzipEngine();
    bar.Finish();
    if (StopSignals::Caught() != 0) return stopped();
    say.Detail(Counted(piped.items_done, "entry", "entries") + " written to standard output");
    return failed || zc->Outcome().Failed() ? 1 : 0;
  }

  // --- Files, or a test. ----------------------------------------------------------------------
  zc->ExtrBaseDir = dest;
  std::uint32_t options = 1u << zip::ExtrDirNames;
  switch (policy) {
    case Policy::kAlways: options |= 1u << zip::ExtrOverWrite; break;
    case Policy::kNever: break;  // the engine asks; no handler answers: the file is kept
    case Policy::kNewer: options |= 1u << zip::ExtrOverWrite | 1u << zip::ExtrUpdate; break;
    case Policy::kFreshen: options |= 1u << zip::ExtrOverWrite | 1u << zip::ExtrFreshen; break;
  }
  if (test) options |= 1u << zip::ExtrTest;
  if (!legacy) options |= 1u << zip::ExtrForceDirs;
  zc->ExtrOptions = options;
  zc->SetFSpecArgs(specs);
  try {
    zc->LoadUnzipEngine();
    zc->ExtractFiles();
    zc->UnloadUnzipEngine();
  } catch (const Exception &e) {
    report_exception(e);
  }
  bar.Finish();
  if (StopSignals::Caught() != 0) return stopped();
  failed = failed || zc->Outcome().Failed();
  const std::uint32_t failures = zc->Outcome().FailedEntries();
  if (test) {
    // Nothing reached the test (the set could not be joined): the error says so, no count.
    if (batch_entries == 0 && failed) return 1;
    if (!say.Quiet() || failures > 0)
      std::fprintf(say.Quiet() ? stderr : stdout, "%s tested, %u failed\n",
                   Counted(batch_entries, "entry", "entries").c_str(), failures);
    return failed ? 1 : 0;
  }
  if (!say.Quiet())
    std::fprintf(stdout, "%s extracted\n",
                 Counted(static_cast<std::uint64_t>(worker.ExtractedCount > 0 ? worker.ExtractedCount : 0), "entry",
                         "entries").c_str());
  if (kept[UNZENG_SKIP_NO_OVERWRITE] > 0)
    say.Warning(Counted(kept[UNZENG_SKIP_NO_OVERWRITE], "existing file", "existing files") +
                " kept (--overwrite never)" + (say.Verbose() ? "" : "; -v names them"));
  if (kept[UNZENG_SKIP_NOT_NEWER] > 0)
    say.Warning(Counted(kept[UNZENG_SKIP_NOT_NEWER], "entry", "entries") +
                " skipped: the file on disk is not older" + (say.Verbose() ? "" : "; -v names them"));
  if (kept[UNZENG_SKIP_NOT_ON_DISK] > 0)
    say.Detail(Counted(kept[UNZENG_SKIP_NOT_ON_DISK], "entry", "entries") + " skipped: no file of that name to freshen");
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace qv::tools
