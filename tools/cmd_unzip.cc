// quorvane unzip: the Unzip chore's steps on one zip component: the entries chosen by
// patterns extracted to files, tested or written to standard output, with a progress bar on a
// terminal, the component's messages on standard error and passwords asked on the terminal or
// read from a file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "progress.h"
#include "stop_signals.h"
#include "system.h"
#include "terminal.h"
#include "unzeng.h"
#include "zip/archive/part_names.h"
#include "zip/component/zip_component.h"

namespace qv::tools {
namespace {

// The first line of the file, read up to a bound: a file without a line end (a device, a
// huge file) is refused instead of filling the memory.
constexpr size_t kMaxPasswordLine = 4096;

bool ReadPasswordFile(const std::string &path, std::string &password) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A folder opens but reads as nothing: it would pass for an empty password.
  if (IsDirectory(path)) {
    errno = EISDIR;
    return false;
  }
  password.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (password.size() >= kMaxPasswordLine) return false;
    password.push_back(static_cast<char>(c));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// Entry selection as the engine does it (the engine is a library of its own, loaded at run
// time, so its matcher is mirrored here and must stay in step with it): "*" any run of
// characters, "?" one character, ASCII case ignored, "/" and "\" alike. There are no
// character classes: "[" is a plain character.
char Folded(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '\\' ? '/' : c;
}

std::size_t CharacterLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  return c >= 0xC0 ? 2 : 1;
}

bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  std::size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(static_cast<unsigned char>(name[n]));
    } else if (p < pattern.size() && Folded(pattern[p]) == Folded(name[n])) {
      ++p;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() && n == name.size();
}

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char &c : out) c = Folded(c);
  return out;
}

bool IsLiteral(std::string_view pattern) { return pattern.find_first_of("*?") == std::string_view::npos; }

// A list of patterns: those without wildcards are looked up by their folded form, so that
// thousands of names given one by one are not each compared with every entry.
class PatternSet {
 public:
  explicit PatternSet(const std::vector<std::string> &patterns) {
    for (const std::string &p : patterns) {
      if (p == "*.*")
        all_ = true;
      else if (IsLiteral(p))
        literals_.insert(FoldedName(p));
      else
        wildcards_.push_back(p);
    }
  }
  bool Matches(std::string_view name) const {
    if (all_ || (!literals_.empty() && literals_.count(FoldedName(name)) != 0)) return true;
    for (const std::string &p : wildcards_)
      if (qv::tools::Matches(p, name)) return true;
    return false;
  }

 private:
  bool all_ = false;
  std::unordered_set<std::string> literals_;
  std::vector<std::string> wildcards_;
};

enum class Policy { kAlways, kNever, kNewer, kFreshen };

Policy ParsePolicy(const std::string &value) {
  if (value == "always") return Policy::kAlways;
  if (value == "never") return Policy::kNever;
  if (value == "newer") return Policy::kNewer;
  if (value == "freshen") return Policy::kFreshen;
  throw UsageError{"unknown overwrite policy '" + Escaped(value) + "' (always, never, newer or freshen)"};
}

// Memory output holds one entry at a time: larger entries are refused before anything is
// reserved for them (the size is the archive's claim).
constexpr std::uint64_t kMaxPipedEntry = 256ull << 20;

// The command's messages on standard error, each one once, with the bar cleared first.
class Reporter {
 public:
  Reporter(ProgressBar &bar, int verbosity) : bar_(bar), verbosity_(verbosity) {}

  void Error(const std::string &text) { Say(text); }
  void Warning(const std::string &text) {
    if (verbosity_ >= 0) Say(text);
  }
  void Detail(const std::string &text) {
    if (verbosity_ > 0) Say(text);
  }
  bool Verbose() const { return verbosity_ > 0; }
  bool Quiet() const { return verbosity_ < 0; }
  const std::string &Last() const { return last_; }

 private:
  void Say(const std::string &text) {
    if (!said_.insert(text).second) return;
    bar_.Clear();
    std::fprintf(stderr, "quorvane unzip: %s\n", text.c_str());
    last_ = text;
  }
  ProgressBar &bar_;
  int verbosity_;
  std::set<std::string> said_;
  std::string last_;
};

// The component's message numbers the command words itself or treats apart.
constexpr int32_t kMsgStructureWarning = 10203;
constexpr int32_t kMsgGarbageAtEnd = 10204;
constexpr int32_t kMsgUnattendedWarning = 10502;
constexpr int32_t kMsgInputMissing = 11001;
constexpr int32_t kMsgCannotOpen = 11002;
constexpr int32_t kMsgExtractDirMissing = 10504;
constexpr int32_t kMsgUserCancelled = 10120;

bool ConcernsArchive(int32_t code) {
  return code == 10201 || code == 10203 || code == 10204 || code == 11008 ||
         (code >= 11011 && code <= 11023) || code == 11031 || code == 11036 || code == 11043;
}

// Skips the user chose (the overwrite policy), by UNZENG_SKIP_* type.
const char *ChosenSkipReason(int type) {
  switch (type) {
    case UNZENG_SKIP_NOT_ON_DISK: return "no file of that name to freshen";
    case UNZENG_SKIP_NO_OVERWRITE: return "the file exists and is kept";
    case UNZENG_SKIP_NOT_NEWER: return "the file on disk is not older";
    default: return nullptr;
  }
}

const char *SkipReason(int type) {
  switch (type) {
    case UNZENG_SKIP_BAD_PASSWORD: return "wrong password";
    case UNZENG_SKIP_NO_PASSWORD: return "no password";
    case UNZENG_SKIP_UNKNOWN_METHOD: return "compression or encryption method not supported";
    case UNZENG_SKIP_UNSAFE_PATH: return "unsafe path refused";
    case UNZENG_SKIP_UNSAFE_LINK: return "link leading out of the destination refused";
    case UNZENG_SKIP_CRC_DISCARDED: return "CRC error, output discarded";
    case UNZENG_SKIP_DATA_ERROR: return "damaged data";
    case UNZENG_SKIP_WRITE_ERROR: return "the file could not be written";
    case UNZENG_SKIP_NO_MEMORY_BLOCK: return "too large for memory output";
    default: return "not extracted";
  }
}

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

std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

// An entry's name as the component hands it to its events ("\" for "/"), for showing.
std::string Shown(const std::string &name) { return platform::ConvertSlashes(name, true); }

std::string Counted(std::uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int Run(const Invocation &invocation) {
  // --- The command line, checked before anything is read or written. -----------------------
  const Policy policy = ParsePolicy(invocation.Value("overwrite", "always"));
  const bool test = invocation.Has("test");
  const bool pipe = invocation.Has("pipe");
  if (test && pipe) throw UsageError{"-t and -p cannot go together"};
  const bool have_dest = invocation.Has("dest");
  std::string dest = invocation.Value("dest", ".");
  if (have_dest) {
    if (dest.empty()) throw UsageError{"the destination (-d) is empty"};
    if (IsNonDirectory(dest))
      throw UsageError{"the destination " + Quoted(dest) + " exists and is not a directory"};
  }
  const std::string archive = invocation.operands[0];
  std::vector<std::string> patterns(invocation.operands.begin() + 1, invocation.operands.end());
  const std::vector<std::string> &excludes = invocation.Values("exclude");
  for (const std::string &p : patterns)
    if (p.empty()) throw UsageError{"empty pattern"};
  for (const std::string &p : excludes)
    if (p.empty()) throw UsageError{"empty pattern after -x"};
  const bool have_password_file = invocation.Has("password-file");
  const std::string password_file = invocation.Value("password-file");
  std::string file_password;
  if (have_password_file && !ReadPasswordFile(password_file, file_password)) {
    const int error = errno;
    std::fprintf(stderr, "quorvane unzip: cannot read password file %s%s\n", Quoted(password_file).c_str(),
                 error != 0 ? (std::string(": ") + std::strerror(error)).c_str() : ": no line end within 4096 bytes");
    return 2;
  }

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
  // A split set whose parts are name.z01 ... name.zip (also when some part is missing, so that
  // the missing one can be named) is read with the compatible part names.
  for (int k = 1; k < 100; ++k) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".z%02d", k);
    if (!platform::FileExists(platform::ChangeFileExt(archive, extension))) continue;
    zc->SpanOptions |= 1u << zip::spCompatName;
    break;
  }

  bool failed = false;
  bool legacy = false;  // the older form ARCHIVE DESTDIR PATTERN, told below
  // Reasons the archive could not be read, worded with the archive's name and the system's
  // reason; a missing part of a split set is named.
  auto open_failure = [&]() -> std::string {
    if (worker.LastDiskNumber > 0) {
      // A split set whose last part was read: the first part that does not open is named.
      const bool compatible = (zc->SpanOptions & (1u << zip::spCompatName)) != 0;
      for (std::int32_t k = 0; k < worker.LastDiskNumber; ++k) {
        std::string part = zip::PartFileName(worker.ZipFileName, !compatible, k, worker.LastDiskNumber, compatible);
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
