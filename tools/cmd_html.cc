// quorvane html: the word processor's conversion to HTML, of one document to a file it names or of
// many into a folder through one word processor. The library reports a failed conversion in a
// message box; here its text goes to standard error and the exit status is 1.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "batch.h"
#include "command.h"
#include "library/library.h"
#include "platform/dialog.h"
#include "progress.h"
#include "stop_signals.h"
#include "terminal.h"

namespace qv::tools {
namespace {

constexpr int kExitFailed = 1;

int CaptureMessage(void *context, const QuorvaneDialog *dialog) {
  auto *messages = static_cast<std::vector<std::string> *>(context);
  messages->push_back(dialog->message != nullptr ? dialog->message : "");
  return QUORVANE_RESULT_OK;
}

int RunHtmlCommand(const Invocation &invocation);

const Command kHtml = {
    "html", "DOC OUT.html\n[--out-dir DIR] DOC...",
    "Have the word processor convert documents to HTML.",
    "LibreOffice Writer converts DOC (.docx, .doc, .odt, .rtf, anything it opens) to HTML with its "
    "\"HTML (StarWriter)\" filter. It is started headless with a private profile and ended "
    "afterwards; an office of the same user already accepting on the pipe is used and left "
    "running. A failure is told in one line on standard error, the text of the library's message "
    "box (-v adds the kind of failure).\n\n"
    "With two operands and no --out-dir, where the second ends in .html or .htm, the first is "
    "converted to the second, as the library's Html does: both paths are checked before any "
    "office is started. " QV_STOP_SIGNALS_TEXT " end the command at once: an office started "
    "for it is ended with its profile, and the page is not written (an office that was already "
    "running is left to finish the conversion in hand, which then ends the command).\n\n"
    "Otherwise every operand is a document, and each becomes DIR/NAME.html, NAME being the "
    "document's file name without its extension (DIR is the current folder without --out-dir, "
    "and is created when missing). One office converts them all, in their order: each document "
    "is opened hidden, saved and closed, and the office is ended once at the end. Each page and "
    "the pictures it links are written to a temporary folder beside them and then moved into "
    "place, so an existing output is replaced whole or not at all. A document that fails is "
    "named with its reason and the rest go on; each waits for the office at most 60 seconds of "
    "its doing nothing, after which that office is ended and a new one started for the rest. "
    "Refused before anything is converted: the same document twice, two documents that would "
    "write the same NAME.html, and an output that is one of the documents. A progress line runs "
    "on a terminal (not with -q). " QV_STOP_SIGNALS_TEXT " stop the batch at once: an office "
    "started for it is ended (one already running finishes the document in hand), the pages "
    "written so far stay, and the document in hand leaves its page as it was.\n\n"
    "Exit status: 0 when every conversion succeeded, 1 when any failed (each is named on "
    "standard error), 2 for a usage error, 128 + the signal's number when stopped.",
    {{"out-dir", 0, "DIR", "The folder the pages are written to, created (with its parents) when missing; the current folder without it."}},
    1,
    kAnyCount,
    &RunHtmlCommand};
const Registrar kRegistered(kHtml);

// The lines that tell a failed conversion of doc: each message box once, preceded by the
// document's name unless it names one of `files` itself; "Class: " with -v.
std::vector<std::string> FailureLines(const Invocation &invocation, const std::string &doc,
                                      const std::vector<std::string> &files,
                                      const std::string &failure, std::vector<std::string> messages) {
  const std::string class_name = failure.substr(0, failure.find(": "));
  if (messages.empty()) messages.push_back(failure.substr(std::min(failure.size(), class_name.size() + 2)));
  std::vector<std::string> lines;
  std::vector<std::string> shown;
  for (const std::string &m : messages) {
    if (std::find(shown.begin(), shown.end(), m) != shown.end()) continue;
    shown.push_back(m);
    bool names_a_file = false;
    for (const std::string &f : files) names_a_file = names_a_file || m.find('"' + f + '"') != std::string::npos;
    lines.push_back((names_a_file ? "" : Escaped(doc) + ": ") +
                    (invocation.Verbose() && !class_name.empty() ? class_name + ": " : "") + OneLineMessage(m));
  }
  return lines;
}

// While it lives, a stop ends at once the offices this process started (its children running
// the office's program), so that a stop does not wait for the office to finish a long document:
// the conversion in hand then fails, and the command ends as after any failure, the office's
// profile removed. An office found running is not a child of ours and is left to finish.
#ifndef _WIN32
class OfficeStopper {
 public:
  OfficeStopper() : watcher_([this] { Watch(); }) {}
  ~OfficeStopper() {
    done_ = true;
    watcher_.join();
  }
  OfficeStopper(const OfficeStopper &) = delete;
  OfficeStopper &operator=(const OfficeStopper &) = delete;

 private:
  void Watch() {
    while (!done_) {
      pollfd wake{StopSignals::WakeFd(), POLLIN, 0};
      if (wake.fd >= 0) {
        (void)::poll(&wake, 1, 100);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (StopSignals::Caught() == 0) continue;
      EndOurOffices();
      return;
    }
  }

  // A child keeps its process number until it is waited for, which only the code that started
  // it does: what is found here is ours when it is killed.
  static void EndOurOffices() {
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent *e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      // "pid (command) state ppid ...": the command may hold blanks and parentheses.
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      const std::string command = stat.substr(open + 1, close - open - 1);
      char state = 0;
      long parent = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
      if (parent != self || command != "soffice.bin") continue;
      ::kill(-pid, SIGKILL);  // its process group, which it leads
      ::kill(pid, SIGKILL);
    }
    ::closedir(proc);
  }

  std::atomic<bool> done_{false};
  std::thread watcher_;
};
#else
// Word is never a child of ours: there is nothing to end. The constructor and destructor are
// written out so that the object is not a trivial one the compiler takes for unused.
class OfficeStopper {
 public:
  OfficeStopper() {}
  ~OfficeStopper() {}
  OfficeStopper(const OfficeStopper &) = delete;
  OfficeStopper &operator=(const OfficeStopper &) = delete;
};
#endif

// Runs one conversion with the message boxes captured: "" on success, else the failure as the
// library returns it, with the boxes' texts in *messages.
template <typename F>
std::string Captured(std::vector<std::string> *messages, F &&convert) {
  platform::SetDialogHandler(&CaptureMessage, messages);
  std::string failure = convert();
  platform::SetDialogHandler(nullptr, nullptr);
  if (failure.empty() && !messages->empty()) failure = ": ";
  return failure;
}

int RunOne(const Invocation &invocation) {
  const std::string &doc = invocation.operands[0];
  // A stop that ended the process here would leave the office's private profile behind (the
  // office itself goes with its parent): caught, it ends the office, and the conversion ends as
  // it ends on any failure.
  StopSignals stop_signals;
  std::string failure;
  std::vector<std::string> messages;
  {
    OfficeStopper office_stopper;
    failure = Captured(&messages, [&] { return library::RunHtml(doc, invocation.operands[1]); });
  }
  if (int signal = StopSignals::Caught(); signal != 0) {
    // A failure after the stop is the stop's doing, not the document's.
    std::fprintf(stderr, "quorvane html: stopped by %s%s\n", StopSignals::Name(signal),
                 failure.empty() ? " after the page was written" : "; no page was written");
    return StopSignals::ExitStatus(signal);
  }
  if (failure.empty()) return 0;
  for (const std::string &line : FailureLines(invocation, doc, invocation.operands, failure, messages))
    std::fprintf(stderr, "quorvane: %s\n", line.c_str());
  return kExitFailed;
}

bool EndsWithPageExtension(const std::string &name) {
  std::string tail;
  for (size_t i = name.size(); i-- > 0 && name[i] != '.' && name[i] != '/';)
    tail.insert(tail.begin(), static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))));
  return name.size() > tail.size() && name[name.size() - tail.size() - 1] == '.' &&
         (tail == "html" || tail == "htm");
}

#ifdef _WIN32
constexpr const char *kSeparators = "/\\:";
#else
constexpr const char *kSeparators = "/";
#endif

// The page a document becomes in dir: its file name without the last extension, and ".html".
std::string PageFor(const std::string &dir, const std::string &doc) {
  std::string name = doc;
  while (name.size() > 1 && std::strchr(kSeparators, name.back()) != nullptr) name.pop_back();
  size_t slash = name.find_last_of(kSeparators);
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  std::string folder = dir;
  if (std::strchr(kSeparators, folder.back()) == nullptr) folder += '/';
  return folder + name + ".html";
}

// The refusals of a batch, before anything is converted.
void CheckBatch(const std::vector<std::string> &docs, const std::vector<std::string> &pages) {
  std::vector<std::string> files = docs;
  files.insert(files.end(), pages.begin(), pages.end());
  SameFile same = FindSameFile(files);
  if (same.second != 0 && same.second < docs.size())
    throw UsageError{"'" + Escaped(docs[same.first]) + "' and '" + Escaped(docs[same.second]) +
                     "' are the same document"};
  if (same.second != 0 && same.first < docs.size()) {
    const size_t doc = same.second - docs.size();
    throw UsageError{"the page of '" + Escaped(docs[doc]) + "', '" + Escaped(pages[doc]) +
                     "', is the document '" + Escaped(docs[same.first]) + "'"};
  }
  std::set<std::string> seen;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (seen.insert(NameKey(pages[i])).second) continue;
    size_t first = 0;
    while (NameKey(pages[first]) != NameKey(pages[i])) ++first;
    throw UsageError{"'" + Escaped(docs[first]) + "' and '" + Escaped(docs[i]) +
                     "' would both be written to '" + Escaped(pages[i]) + "'"};
  }
}

int RunBatch(const Invocation &invocation) {
  const std::vector<std::string> &docs = invocation.operands;
  const std::string dir = invocation.Value("out-dir", ".");
  if (dir.empty()) throw UsageError{"--out-dir needs a folder"};
  std::vector<std::string> pages;
  for (const std::string &doc : docs) pages.push_back(PageFor(dir, doc));
  CheckBatch(docs, pages);

  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(dir), error);
  if (error || !std::filesystem::is_directory(std::filesystem::u8path(dir))) {
    std::fprintf(stderr, "quorvane: cannot create the folder '%s': %s\n", Escaped(dir).c_str(),
                 error ? error.message().c_str() : "Not a directory");
    return kExitFailed;
  }

  StopSignals stop_signals;
  size_t failed = 0;
  ProgressBar bar(2, !invocation.Quiet());
  ProgressState state;
  state.items_total = docs.size();
  std::vector<std::uint64_t> sizes(docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(docs[i]), error);
    sizes[i] = error ? 0 : static_cast<std::uint64_t>(size);
    state.bytes_total += sizes[i];
  }
  OfficeStopper office_stopper;
  library::HtmlBatch batch;
  auto tell = [&](const std::vector<std::string> &lines) {
    bar.Clear();
    for (const std::string &line : lines) std::fprintf(stderr, "quorvane: %s\n", line.c_str());
  };
  for (size_t i = 0; i < docs.size() && StopSignals::Caught() == 0; ++i) {
    state.name = docs[i];
    bar.Update(state);
    std::vector<std::string> messages;
    const std::string failure = Captured(&messages, [&] { return batch.Convert(docs[i], pages[i]); });
    // A document whose office a stop ended is not done, nor failed: the stop is told below.
    if (!failure.empty() && StopSignals::Caught() != 0) break;
    if (!failure.empty()) {
      ++failed;
      tell(FailureLines(invocation, docs[i], {docs[i], pages[i]}, failure, messages));
    }
    ++state.items_done;
    state.bytes_done += sizes[i];
    bar.Update(state);
  }
  std::vector<std::string> messages;
  const std::string failure = Captured(&messages, [&] { return batch.Finish(); });
  if (!failure.empty()) {
    ++failed;
    tell(FailureLines(invocation, "the office", {}, failure, messages));
  }
  bar.Finish();
  if (int signal = StopSignals::Caught(); signal != 0) {
    std::fprintf(stderr, "quorvane html: stopped by %s after %zu of %zu documents\n",
                 StopSignals::Name(signal), static_cast<size_t>(state.items_done), docs.size());
    return StopSignals::ExitStatus(signal);
  }
  return failed == 0 ? 0 : kExitFailed;
}

int RunHtmlCommand(const Invocation &invocation) {
  const std::vector<std::string> &operands = invocation.operands;
  if (!invocation.Has("out-dir") && operands.size() == 2 && EndsWithPageExtension(operands[1]))
    return RunOne(invocation);
  return RunBatch(invocation);
}

}  // namespace
}  // namespace qv::tools
