// How quorvane list prints an archive's directory (list_formats.h).
#include "list_formats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/path_strings.h"
#include "terminal.h"

namespace qv::tools {

using zip::TZipWorker;

namespace {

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

}  // namespace

void PrintNames(const TZipWorker &w, std::string &out) {
  for (const auto &e : w.DirEntries) {
    out += Escaped(ShownName(*e));
    out += '\n';
  }
}

namespace {

// `text` padded with spaces to `columns` display columns, on the left (right-aligned) or right.
void AppendPadded(std::string &out, const std::string &text, std::size_t columns, bool right) {
  std::size_t shown = DisplayColumns(text);
  std::string pad(columns > shown ? columns - shown : 0, ' ');
  out += right ? pad + text : text + pad;
}

}  // namespace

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
  out += ",\"archive_data_start\":" + std::to_string(w.ArchiveDataStart());
  out += ",\"last_disk_number\":" + std::to_string(w.LastDiskNumber());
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

}  // namespace qv::tools
