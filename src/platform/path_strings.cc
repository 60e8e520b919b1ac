// Path string operations, scanning by character unit of the ANSI code page.
#include "platform/path_strings.h"

#include "platform/codepage.h"

namespace qv::platform {
namespace {

// Finds, joins and rewrites path parts without touching the disk. Its scans start at a unit
// boundary and advance by CharUnitLength, because whether a byte is a whole character or a trail
// byte depends on what precedes it. LastSingleByte is the shared backward-looking search: the
// extraction and extension functions differ in the characters they let it match and in where they
// cut.
constexpr size_t kNone = std::string_view::npos;

// Position of the last single-byte character of `path` that `match` accepts, or kNone.
template <typename Match>
size_t LastSingleByte(std::string_view path, Match match) {
  size_t found = kNone;
  for (size_t pos = 0; pos < path.size();) {
    size_t n = CharUnitLength(path, pos);
    if (n == 1 && match(path[pos])) found = pos;
    pos += n;
  }
  return found;
}

bool IsPathOrDriveDelimiter(char c) { return IsPathDelimiter(c) || c == ':'; }

}  // namespace

bool EndsWithDelimiter(std::string_view path) {
  return !path.empty() && IsPathDelimiter(path.back()) && !EndsWithMultiByte(path);
}

size_t LastPathDelimiter(std::string_view path) { return LastSingleByte(path, IsPathDelimiter); }

size_t NextPathDelimiter(std::string_view path, size_t from) {
  // `from` must be the first byte of a character; starting on a trail byte would put the scan out
  // of step.
  for (size_t pos = from; pos < path.size(); pos += CharUnitLength(path, pos))
    if (IsPathDelimiter(path[pos])) return pos;
  return kNone;
}

std::string SetTrailingDelimiter(std::string_view path, bool wanted) {
  if (path.empty()) return wanted ? "\\" : "";
  char delimiter = '\\';
  size_t last_len = 1;
  for (size_t pos = 0; pos < path.size();) {
    last_len = CharUnitLength(path, pos);
    // Later delimiters overwrite earlier ones, so "a/b\c" gets a backslash.
    if (last_len == 1 && IsPathDelimiter(path[pos])) delimiter = path[pos];
    pos += last_len;
  }
  // last_len now belongs to the final character, so path.back() is a character of its own only
  // when it is 1.
  bool ends_with_delimiter = last_len == 1 && IsPathDelimiter(path.back());
  std::string out(path);
  if (ends_with_delimiter == wanted) return out;
  if (wanted) {
    out += delimiter;
  } else {
    // Just one delimiter goes: "a//" becomes "a/".
    out.pop_back();
  }
  return out;
}

std::string ConvertSlashes(std::string_view path, bool to_slash) {
  std::string out(path);
  const char from = to_slash ? '\\' : '/';
  const char to = to_slash ? '/' : '\\';
  for (size_t pos = 0; pos < out.size();) {
    size_t n = CharUnitLength(out, pos);
    if (n == 1 && out[pos] == from) out[pos] = to;
    pos += n;
  }
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!dir.empty() && dir.back() != ':' && !name.empty()) {
    bool name_starts = name.front() == '\\';
    bool dir_ends = dir.back() == '\\' && !EndsWithMultiByte(dir);
    // "a\" and "\b" give "a\b"; when only one side has the backslash, neither line acts.
    if (name_starts && dir_ends) out.pop_back();
    if (!name_starts && !dir_ends) out += '\\';
  }
  out.append(name);
  return out;
}

std::string ExtractFilePath(std::string_view path) {
  size_t last = LastSingleByte(path, IsPathOrDriveDelimiter);
  return last == kNone ? std::string() : std::string(path.substr(0, last + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t last = LastSingleByte(path, IsPathOrDriveDelimiter);
  return std::string(last == kNone ? path : path.substr(last + 1));
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
  // Delimiters match too, so a dot in a directory name does not count: for "a.b\c" the last match
  // is the backslash, and the extension is appended.
  size_t last = LastSingleByte(path, [](char c) { return c == '.' || IsPathOrDriveDelimiter(c); });
  std::string out(path);
  if (last != kNone && path[last] == '.') out.resize(last);
  out.append(extension);
  return out;
}

}  // namespace qv::platform
