// quorvane list / join: read an archive's directory as the zip worker reads it, and join a
// split or spanned set into one archive.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "stop_signals.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "zip/core/zip_error.h"
#include "zip/engine/worker.h"

namespace qv::tools {
namespace {

using zip::TZipWorker;

// A worker set up as the command line uses it: active, unattended (no dialogs), reports to
// standard error, and the compatible part names when the set was written that way.
struct CliWorker {
  TZipWorker worker;
  std::vector<int32_t> messages;
  bool dir_updated = false;

  explicit CliWorker(const std::string &archive) {
    worker.Unattended = true;
    worker.OnMessage = [this](zip::TObject *, int32_t code, const std::string &text) {
      if (code == 0) return;  // status lines ("Copying: ..."), not warnings or errors
      messages.push_back(code);
      std::fprintf(stderr, "quorvane: %d: %s\n", code, text.c_str());
    };
    worker.OnDirUpdate = [this](zip::TObject *) { dir_updated = true; };
    if (platform::FileExists(platform::ChangeFileExt(archive, ".z01")))
      worker.SpanOptions |= 1u << zip::spCompatName;
    worker.SwitchActive(true);
  }
};

// Appends n in decimal, at least width digits.
void AppendNumber(std::string &out, uint64_t n, int width = 1) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
  out.append(buf, end);
}

// An MS-DOS date and time (date in the high 16 bits) as YYYY-MM-DD HH:MM:SS.
void AppendDosTime(std::string &out, uint32_t v) {
  AppendNumber(out, (v >> 25) + 1980, 4);
  out += '-';
  AppendNumber(out, (v >> 21) & 15, 2);
  out += '-';
  AppendNumber(out, (v >> 16) & 31, 2);
  out += ' ';
  AppendNumber(out, (v >> 11) & 31, 2);
  out += ':';
  AppendNumber(out, (v >> 5) & 63, 2);
  out += ':';
  AppendNumber(out, (v & 31) * 2, 2);
}

const char *MethodName(uint16_t m) {
  switch (m) {
    case 0: return "stored";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 93: return "zstd";
    case 95: return "xz";
    case 99: return "aes";
    default: return nullptr;
  }
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 (a stray byte, an overlong form,
// a surrogate, past U+10FFFF, cut short).
std::size_t Utf8Length(const std::string &s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4 || s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  const unsigned char d = byte(i + 1);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d >= 0x90))
    return 0;
  return n;
}

// A JSON string of s. Names and comments may hold bytes that are no UTF-8 (a name flagged as
// UTF-8 or a Unicode path that is not): each such byte becomes U+FFFD, so the output stays JSON.
void JsonString(std::string &out, const std::string &s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = Utf8Length(s, i);
      if (n == 0) {
        out += "\\ufffd";
      } else {
        out.append(s, i, n);
        i += n - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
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

void PrintText(const TZipWorker &w, std::string &out) {
  for (const auto &e : w.DirEntries) {
    out += e->EntryName;
    out += '\t';
    AppendNumber(out, e->UnpackedSize64);
    out += '\t';
    AppendNumber(out, e->PackedSize64);
    out += '\t';
    if (const char *m = MethodName(e->Method)) {
      out += m;
    } else {
      out += "method";
      AppendNumber(out, e->Method);
    }
    out += '\t';
    AppendDosTime(out, e->ModTimeDate);
    out += e->IsEncrypted ? "\tencrypted\n" : "\tplain\n";
  }
  if (!w.NewComment.empty()) {
    out += '\n';
    out += w.NewComment;
    out += '\n';
  }
}

void PrintJson(const TZipWorker &w, const std::vector<int32_t> &messages, bool ok, std::string &out) {
  out += "{\"ok\":";
  out += ok ? "true" : "false";
  out += ",\"ArchiveDataStart\":" + std::to_string(w.ArchiveDataStart);
  out += ",\"LastDiskNumber\":" + std::to_string(w.LastDiskNumber);
  out += ",\"DroppedDirEntries\":" + std::to_string(w.DroppedDirEntries);
  out += ",\"comment\":";
  JsonString(out, w.NewComment);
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
    field("VersionMadeBy", e->VersionMadeBy);
    field("VersionNeeded", e->VersionNeeded);
    field("GeneralFlags", e->GeneralFlags);
    field("Method", e->Method);
    field("ModTimeDate", e->ModTimeDate);
    field("Crc32", e->Crc32);
    field("PackedSize", e->PackedSize);
    field("UnpackedSize", e->UnpackedSize);
    field("NameLength", e->NameLength);
    field("ExtraLength", e->ExtraLength);
    field("CommentLength", e->CommentLength);
    field("StartDisk", e->StartDisk);
    field("InternalAttrs", e->InternalAttrs);
    field("ExternalAttrs", e->ExternalAttrs);
    field("LocalHeaderOffset", e->LocalHeaderOffset);
    // The real figures: the stored ones, or their zip64 values where those hold the mark.
    field("PackedSize64", e->PackedSize64);
    field("UnpackedSize64", e->UnpackedSize64);
    field("LocalHeaderOffset64", e->LocalHeaderOffset64);
    field("StartDisk64", e->StartDisk64);
    out += "\"EntryName\":";
    JsonString(out, e->EntryName);
    out += ",\"EntryComment\":";
    JsonString(out, e->EntryComment);
    out += ",\"IsEncrypted\":";
    out += e->IsEncrypted ? "true" : "false";
    out += ",\"ExtraField\":\"" + Hex(e->ExtraField) + "\"}";
  }
  out += "]}\n";
}

int RunList(const Invocation &invocation);
int RunJoin(const Invocation &invocation);

const Command kList{"list", "ARCHIVE [--json]",
                    "Print an archive's directory.",
                    "One entry a line: name, sizes, method, time, encryption; then the archive's "
                    "comment. Exit status 1 when the directory cannot be read.",
                    {{"json", 0, nullptr, "Print the directory as one JSON object."}},
                    1,
                    1,
                    RunList};
const Command kJoin{"join", "ARCHIVE OUT.zip",
                    "Join the parts of a split or spanned archive into one archive.",
                    "Exit status 1 when the join fails.",
                    {},
                    2,
                    2,
                    RunJoin};
const Registrar kListRegistrar(kList);
const Registrar kJoinRegistrar(kJoin);

int RunList(const Invocation &invocation) {
  const std::string &archive = invocation.operands[0];
  const bool json = invocation.Has("json");
  CliWorker cli(archive);
  TZipWorker &w = cli.worker;
  try {
    w.AssignZipFileName(archive);
  } catch (const zip::EZipError &e) {
    std::fprintf(stderr, "quorvane: %d: %s\n", e.MessageId, e.Message().c_str());
    return 1;
  }
  // A read that found no archive at all reports nothing; a failed one empties the name.
  bool found = w.PhysicalFileSize > 0 || w.ErrorCode != 0;
  bool ok = cli.dir_updated && !w.ZipFileName.empty() && found;
  if (cli.dir_updated && !found) std::fprintf(stderr, "quorvane: %s: no archive found\n", archive.c_str());
  std::string out;
  out.reserve(w.DirEntries.size() * 64);
  if (json)
    PrintJson(w, cli.messages, ok, out);
  else
    PrintText(w, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ok ? 0 : 1;
}

int RunJoin(const Invocation &invocation) {
  const std::string &archive = invocation.operands[0];
  // A stop signal becomes the worker's cancel: the join stops at its next report and deletes
  // its output. A signal that comes too late for that ends the command the same way: the
  // archive it has just written goes too.
  StopSignals stop_signals;
  CliWorker cli(archive);
  cli.worker.HowToDelete = zip::htdFinal;
  cli.worker.OnCheckTerminate = [](zip::TObject *, bool &abort) {
    if (StopSignals::Caught() != 0) abort = true;
  };
  std::string output = invocation.operands[1];
  int32_t result = cli.worker.ReadSpan(archive, output);
  if (int signal = StopSignals::Caught(); signal != 0) {
    if (result == 0) platform::DeleteFile(output);
    std::fprintf(stderr, "quorvane join: stopped by %s\n", StopSignals::Name(signal));
    return StopSignals::ExitStatus(signal);
  }
  if (result != 0) return 1;
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace
}  // namespace qv::tools
