// quorvane list / join: read an archive's directory as the zip worker reads it, and join a
// split or spanned set into one archive.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "list_formats.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "stop_signals.h"
#include "system.h"
#include "terminal.h"
#include "zip/archive/compatible_names.h"
#include "zip/archive/reader_messages.h"
#include "zip/core/zip_error.h"
#include "zip/engine/worker.h"

namespace qv::tools {
namespace {

using zip::TZipWorker;

// The reader's messages the command line explains further: a part or the archive could not be
// opened (11001), no archive under the name (11002), no end record, which is also what a file
// that cannot be read gives (11036); the joined archive could not be made (11009).
using zip::reader_message::kMsgCreateOutput;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgNotValidZip;
using zip::reader_message::kMsgZipNotOpened;

// A worker set up as the command line uses it: active, unattended (no dialogs), and the
// compatible part names when the set was written that way. Its numbered reports are kept and
// printed once the operation has ended (Flush), each once, naming the file they concern: -q
// keeps back those of an operation that succeeded (warnings). -v adds the message numbers and
// shows the status lines as they come.
struct CliWorker {
  TZipWorker worker;
  std::string archive;  // the operand, as the user wrote it
  std::string output;   // join's output operand
  int verbosity = 0;
  std::vector<int32_t> messages;
  std::vector<std::string> lines;  // the messages to print, in order, each once
  std::unordered_set<std::string> seen;
  bool dir_updated = false;

  CliWorker(const std::string &archive_name, int verbosity_level)
      : archive(archive_name), verbosity(verbosity_level) {
    worker.Unattended = true;
    worker.Verbose = verbosity > 0;
    worker.OnMessage = [this](zip::TObject *, int32_t code, const std::string &text) { Note(code, text); };
    worker.OnDirUpdate = [this](zip::TObject *) { dir_updated = true; };
    if (zip::UsesCompatiblePartNames(archive)) worker.SpanOptions |= 1u << zip::spCompatName;
    worker.SwitchActive(true);
  }

  void Note(int32_t code, const std::string &text) {
    if (code == 0 && verbosity <= 0) return;  // status lines ("Copying: ..."), only with -v
    if (code != 0) messages.push_back(code);
    // The component's text on one line.
    std::string own = text;
    while (!own.empty() && (own.back() == '\n' || own.back() == ' ')) own.pop_back();
    std::replace(own.begin(), own.end(), '\n', ' ');
    std::string subject = archive, said = own;
    if (code == kMsgInputMissing || code == kMsgZipNotOpened || code == kMsgNotValidZip) {
      const std::string &path = worker.ArchivePath().empty() ? archive : worker.ArchivePath();
      std::string why = WhyUnreadable(path);
      if (!why.empty())
        said = path == archive ? "could not be opened: " + why
                               : "part " + Escaped(path) + " could not be opened: " + why;
    } else if (code == kMsgCreateOutput && !output.empty()) {
      subject = output;
      std::string why = WhyUncreatable(output);
      if (!why.empty()) said = "could not be created: " + why;
    }
    std::string line = "quorvane: " + Escaped(subject) + ": " + EscapedMessage(said);
    if (code == 0) {
      // A status line is shown as it comes (only -v gets here, and -v excludes -q).
      std::fprintf(stderr, "%s\n", line.c_str());
      return;
    }
    if (verbosity > 0)
      line += " (" + std::to_string(code) + (said != own ? ": " + EscapedMessage(own) : std::string()) + ")";
    Say(line);
  }

  void Say(const std::string &line) {
    if (seen.insert(line).second) lines.push_back(line);
  }

  void Flush(bool failed) {
    if (!failed && verbosity < 0) return;
    for (const std::string &line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    lines.clear();
  }
};

int RunList(const Invocation &invocation);
int RunJoin(const Invocation &invocation);

const Command kList{
    "list",
    "ARCHIVE [-l|--long] [--json]",
    "Print an archive's directory.",
    "Prints the name of each entry of ARCHIVE, directories included, one a line, with \"/\" between "
    "the parts of a name. With --long, a table: size and compressed size (in K, M, G of 1024), "
    "method, modification time (YYYY-MM-DDTHH:MM:SS, the writer's local time: zip stores no time "
    "zone), whether the entry is encrypted and the name, under a header and over a total line, "
    "then the archive's comment. With --json (not with --long), every field of each entry and the "
    "archive's figures as one JSON object, sizes in bytes, keys in snake_case; a name or comment "
    "that is no UTF-8 has its stray bytes as U+FFFD and its bytes in base64 beside it "
    "(entry_name_base64). A split set is named by its last part (set.zip of "
    "set.z01 ... set.zip) or, for numbered parts, by the bare name (set.zip for set001.zip ...). "
    "Names and comments are shown with control characters and bytes that are no UTF-8 escaped "
    "(\\xNN, \\n, \\\\).\n\n"
    "Exit status: 0 when the directory was read (warnings alone are printed and are no failure), "
    "1 when it could not be read, 2 for a usage error.",
    {
        {"long", 'l', nullptr, "Print a table of sizes, methods, times and encryption, then the comment."},
        {"json", 0, nullptr, "Print the directory as one JSON object."},
    },
    1,
    1,
    RunList};
const Command kJoin{
    "join",
    "ARCHIVE OUT.zip",
    "Join the parts of a split or spanned archive into one archive.",
    "Copies the parts of the set ARCHIVE (named as for list) into the single-file archive OUT.zip "
    "(another extension becomes .zip), with the time stamp of the last part, and prints its name. "
    "An existing OUT.zip is replaced once the joined archive is complete; a join that fails or is "
    "stopped by a signal leaves nothing behind and an existing file as it was.\n\n"
    "Exit status: 0 on success, 1 when the join failed (a part missing, an output that cannot be "
    "made), 2 for a usage error, 128 + the signal's number when stopped by " QV_STOP_SIGNALS_TEXT ".",
    {},
    2,
    2,
    RunJoin};
const Registrar kListRegistrar(kList);
const Registrar kJoinRegistrar(kJoin);

int RunList(const Invocation &invocation) {
  const std::string &archive = invocation.operands[0];
  const bool json = invocation.Has("json");
  const bool long_form = invocation.Has("long");
  if (json && long_form) throw UsageError{"--long and --json cannot go together"};
  CliWorker cli(archive, invocation.verbosity);
  TZipWorker &w = cli.worker;
  w.UseDirOnlyEntries = true;
  bool raised = false;  // a drive error leaves the read as an exception
  try {
    w.AssignZipFileName(archive);
  } catch (const zip::EZipError &e) {
    cli.Note(e.MessageId, e.Message());
    raised = true;
  }
  // A read that found no archive at all reports nothing; a failed one empties the name.
  bool found = w.PhysicalFileSize() > 0 || w.ErrorCode != 0 || raised;
  bool ok = !raised && cli.dir_updated && !w.ZipFileName.empty() && found;
  if (cli.dir_updated && !found) {
    std::string why = WhyUnreadable(archive);
    cli.Say("quorvane: " + Escaped(archive) + ": " + (why.empty() ? "no archive found" : "could not be opened: " + why));
  }
  std::string out;
  out.reserve(w.DirEntries.size() * (json ? 512 : long_form ? 96 : 32));
  if (json)
    PrintJson(w, cli.messages, ok, out);
  else if (long_form)
    PrintLong(w, out);
  else
    PrintNames(w, out);
  // A listing that could not be written (a full disk, a closed standard output) is a failure.
  const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  const int write_error = errno;
  cli.Flush(!ok);
  if (!written) {
    std::fprintf(stderr, "quorvane: cannot write to standard output: %s\n", std::strerror(write_error));
    return 1;
  }
  return ok ? 0 : 1;
}

// Whether the file reads as an archive of one part: a join of it fails on the part names it
// derives, which are not the user's mistake to be told.
bool IsSingleFileArchive(const std::string &archive) {
  if (!platform::FileExists(archive)) return false;
  CliWorker probe(archive, -1);  // its messages are never printed
  try {
    probe.worker.AssignZipFileName(archive);
  } catch (const zip::EZipError &) {
    return false;
  }
  return probe.dir_updated && !probe.worker.ZipFileName.empty() && probe.worker.LastDiskNumber() == 0;
}

int RunJoin(const Invocation &invocation) {
  const std::string &archive = invocation.operands[0];
  std::string output = invocation.operands[1];
  if (output.empty()) throw UsageError{"OUT.zip is an empty name"};
  // A folder as the output would have the join pick a name of its own elsewhere.
  if (output.back() == '/' || IsDirectory(output)) {
    std::fprintf(stderr, "quorvane: %s: could not be created: %s\n", Escaped(output).c_str(), std::strerror(EISDIR));
    return 1;
  }
  // A stop signal becomes the worker's cancel: the join stops at its next report and deletes
  // its output. A signal that comes too late for that ends the command the same way: the
  // archive it has just written goes too.
  StopSignals stop_signals;
  CliWorker cli(archive, invocation.verbosity);
  cli.output = output;
  cli.worker.HowToDelete = zip::htdFinal;
  cli.worker.OnCheckTerminate = [](zip::TObject *, bool &abort) {
    if (StopSignals::Caught() != 0) abort = true;
  };
  int32_t result = cli.worker.ReadSpan(archive, output);
  if (int signal = StopSignals::Caught(); signal != 0) {
    if (result == 0) platform::DeleteFile(output);
    std::fprintf(stderr, "quorvane join: stopped by %s\n", StopSignals::Name(signal));
    return StopSignals::ExitStatus(signal);
  }
  if (result != 0 && IsSingleFileArchive(archive)) {
    std::fprintf(stderr, "quorvane: %s: a single-file archive, not a split or spanned set: nothing to join\n",
                 Escaped(archive).c_str());
    return 1;
  }
  if (result != 0 && cli.lines.empty()) cli.Say("quorvane: " + Escaped(archive) + ": the join failed");
  cli.Flush(result != 0);
  if (result != 0) return 1;
  if (!invocation.Quiet()) std::printf("%s\n", Escaped(output).c_str());
  return 0;
}

}  // namespace
}  // namespace qv::tools
