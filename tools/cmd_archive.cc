// quorvane list / join: read an archive's directory as the zip worker reads it, and join a
// split or spanned set into one archive.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "stop_signals.h"
#include "system.h"
#include "terminal.h"
#include "zip/archive/compatible_names.h"
#include "zip/archive/reader_support.h"
#include "zip/core/zip_error.h"
#include "zip/engine/worker.h"

namespace qv::tools {
namespace {

using zip::TZipWorker;

// The reader's messages the command line explains further: a part or the archive could not be
// opened (11001), no archive under the name (11002), no end record, which is also what a file
// that cannot be read gives (11036); the joined archive could not be made (11009).
using zip::detail::kMsgCreateOutput;
using zip::detail::kMsgInputMissing;
using zip::detail::kMsgNotValidZip;
using zip::detail::kMsgZipNotOpened;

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
      const std::string &path = worker.ArchivePath.empty() ? archive : worker.ArchivePath;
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

// Appends n in decimal, at least width digits.
void AppendNumber(std::string &out, uint64_t n, int width = 1) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
  out.append(buf, end);
}

// An MS-DOS date and time (date in the high 16 bits) as ISO 8601 YYYY-MM-DDTHH:MM:SS. The stamp
// carries no time zone (it is the writer's local time), so none is given; fields out of range
// are shown as stored.
void AppendDosTime(std::string &out, uint32_t v) {
  AppendNumber(out, (v >> 25) + 1980, 4);
  out += '-';
  AppendNumber(out, (v >> 21) & 15, 2);
  out += '-';
  AppendNumber(out, (v >> 16) & 31, 2);
  out += 'T';
  AppendNumber(out, (v >> 11) & 31, 2);
  out += ':';
  AppendNumber(out, (v >> 5) & 63, 2);
  out += ':';
  AppendNumber(out, (v & 31) * 2, 2);
}

std::string MethodName(uint16_t m) {
  switch (m) {
    case 0: return "stored";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 93: return "zstd";
    case 95: return "xz";
    case 99: return "aes";
    default: return "method" + std::to_string(m);
  }
}

// A size as a person reads it: bytes below 1 KiB, else one decimal below 10 of the unit and
// none from 10 on, in powers of 1024 (1.2K, 34M, 5.0G), rounded to the nearest.
std::string HumanSize(uint64_t n) {
  if (n < 1024) return std::to_string(n);
  static const char units[] = "KMGTPE";
  double v = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  char buf[32];
  for (;;) {
    if (v < 9.95) {
      std::snprintf(buf, sizeof buf, "%.1f%c", v, units[unit]);
      break;
    }
    if (v < 1023.5 || unit + 1 == sizeof units - 1) {
      std::snprintf(buf, sizeof buf, "%.0f%c", v, units[unit]);
      break;
    }
    v /= 1024;
    ++unit;
  }
  return buf;
}

// The entry's name as the list shows it: "/" between the parts (the reader keeps "\").
std::string ShownName(const zip::ZipDirEntry &e) { return platform::ConvertSlashes(e.EntryName, true); }

// A JSON string of s. Names and comments may hold bytes that are no UTF-8 (a name flagged as
// UTF-8 or a Unicode path that is not): each such byte becomes U+FFFD, so the output stays JSON.
// Returns false when a byte was replaced.
bool JsonString(std::string &out, const std::string &s) {
  bool exact = true;
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = Utf8SequenceLength(s, i);
      if (n == 0) {
        out += "\\ufffd";
        exact = false;
      } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
        // A C1 control (U+009B is CSI) as an escape, so that the output cannot drive a terminal.
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned char>(s[i + 1]));
        out += b;
        ++i;
      } else {
        out.append(s, i, n);
        i += n - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return exact;
}

std::string Base64(const std::string &bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(v >> shift) & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += rest == 2 ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "key":"text" and, when text is no UTF-8, ,"key_base64":"its bytes".
void JsonText(std::string &out, const char *key, const std::string &text) {
  out += '"';
  out += key;
  out += "\":";
  if (!JsonString(out, text)) {
    out += ",\"";
    out += key;
    out += "_base64\":\"" + Base64(text) + '"';
  }
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void PrintNames(const TZipWorker &w, std::string &out) {
  for (const auto &e : w.DirEntries) {
    out += Escaped(ShownName(*e));
    out += '\n';
  }
}

// `text` padded with spaces to `columns` display columns, on the left (right-aligned) or right.
void AppendPadded(std::string &out, const std::string &text, std::size_t columns, bool right) {
  std::size_t shown = DisplayColumns(text);
  std::string pad(columns > shown ? columns - shown : 0, ' ');
  out += right ? pad + text : text + pad;
}

// The long listing: a header, one row an entry (sizes, method, time, encryption, name), a total
// row, then the archive's comment after an empty line.
void PrintLong(const TZipWorker &w, std::string &out) {
  struct Row {
    std::string size, packed, method, time, encrypted, name;
  };
  const Row header{"Size", "Packed", "Method", "Modified", "Encrypted", "Name"};
  std::vector<Row> rows;
  rows.reserve(w.DirEntries.size());
  uint64_t total = 0, total_packed = 0;
  for (const auto &e : w.DirEntries) {
    Row r;
    r.size = HumanSize(e->UnpackedSize64);
    r.packed = HumanSize(e->PackedSize64);
    r.method = MethodName(e->Method);
    AppendDosTime(r.time, e->ModTimeDate);
    r.encrypted = e->IsEncrypted ? "yes" : "no";
    r.name = Escaped(ShownName(*e));
    total += e->UnpackedSize64;
    total_packed += e->PackedSize64;
    rows.push_back(std::move(r));
  }
  const std::size_t n = w.DirEntries.size();
  const Row footer{HumanSize(total), HumanSize(total_packed), "", "", "",
                   std::to_string(n) + (n == 1 ? " entry" : " entries")};
  // The time's column as wide as a time also when there is none, so the header stays the same.
  std::size_t width[5] = {0, 0, 0, 19, 0};
  auto widen = [&](const Row &r) {
    const std::string *cells[5] = {&r.size, &r.packed, &r.method, &r.time, &r.encrypted};
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], DisplayColumns(*cells[i]));
  };
  widen(header);
  widen(footer);
  for (const Row &r : rows) widen(r);
  auto line = [&](const Row &r) {
    AppendPadded(out, r.size, width[0], true);
    out += "  ";
    AppendPadded(out, r.packed, width[1], true);
    out += "  ";
    AppendPadded(out, r.method, width[2], false);
    out += "  ";
    AppendPadded(out, r.time, width[3], false);
    out += "  ";
    AppendPadded(out, r.encrypted, width[4], false);
    out += "  ";
    out += r.name;
    out += '\n';
  };
  line(header);
  for (const Row &r : rows) line(r);
  line(footer);
  if (!w.NewComment.empty()) {
    out += '\n';
    out += EscapedMessage(w.NewComment);
    out += '\n';
  }
}

void PrintJson(const TZipWorker &w, const std::vector<int32_t> &messages, bool ok, std::string &out) {
  out += "{\"ok\":";
  out += ok ? "true" : "false";
  out += ",\"archive_data_start\":" + std::to_string(w.ArchiveDataStart);
  out += ",\"last_disk_number\":" + std::to_string(w.LastDiskNumber);
  out += ",\"dropped_dir_entries\":" + std::to_string(w.DroppedDirEntries);
  out += ',';
  JsonText(out, "comment", w.NewComment);
  out += ",\"messages\":[";
  for (std::size_t i = 0; i < messages.size(); ++i) out += (i ? "," : "") + std::to_string(messages[i]);
  out += "],\"entries\":[";
  bool first = true;
  for (const auto &e : w.DirEntries) {
    out += first ? "\n{" : ",\n{";
    first = false;
    auto field = [&out](const char *name, uint64_t v) {
      out += '"';
      out += name;
      out += "\":";
      AppendNumber(out, v);
      out += ',';
    };
    field("version_made_by", e->VersionMadeBy);
    field("version_needed", e->VersionNeeded);
    field("general_flags", e->GeneralFlags);
    field("method", e->Method);
    out += "\"method_name\":\"" + MethodName(e->Method) + "\",";
    field("mod_time_date", e->ModTimeDate);
    out += "\"modified\":\"";
    AppendDosTime(out, e->ModTimeDate);
    out += "\",";
    field("crc32", e->Crc32);
    field("packed_size", e->PackedSize);
    field("unpacked_size", e->UnpackedSize);
    field("name_length", e->NameLength);
    field("extra_length", e->ExtraLength);
    field("comment_length", e->CommentLength);
    field("start_disk", e->StartDisk);
    field("internal_attrs", e->InternalAttrs);
    field("external_attrs", e->ExternalAttrs);
    field("local_header_offset", e->LocalHeaderOffset);
    // The real figures: the stored ones, or their zip64 values where those hold the mark.
    field("packed_size64", e->PackedSize64);
    field("unpacked_size64", e->UnpackedSize64);
    field("local_header_offset64", e->LocalHeaderOffset64);
    field("start_disk64", e->StartDisk64);
    const std::string name = ShownName(*e);
    JsonText(out, "entry_name", name);
    out += ',';
    JsonText(out, "entry_comment", e->EntryComment);
    out += ",\"is_directory\":";
    out += !name.empty() && name.back() == '/' ? "true" : "false";
    out += ",\"is_encrypted\":";
    out += e->IsEncrypted ? "true" : "false";
    out += ",\"extra_field\":\"" + Hex(e->ExtraField) + "\"}";
  }
  out += "]}\n";
}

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
  bool found = w.PhysicalFileSize > 0 || w.ErrorCode != 0 || raised;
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
  return probe.dir_updated && !probe.worker.ZipFileName.empty() && probe.worker.LastDiskNumber == 0;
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
