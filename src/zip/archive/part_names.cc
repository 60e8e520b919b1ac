// Naming the parts of split archives.
#include "zip/archive/part_names.h"

#include <cctype>
#include <limits>

#include "platform/path_strings.h"

namespace qv::zip {

namespace {
constexpr int kPartNumberBias = 1000;  // n + 1000 has n's three digits after its first one
constexpr int kZipExtensionNumber = 99999;  // ".zip" is the last part of a compatible set

// Where the extension (from the last "." of the file name) starts, or the end. The file name is
// found by character unit: a trail byte 5C is no delimiter; a "." is never a trail byte.
std::size_t ExtensionStart(std::string_view name) {
  std::size_t file = name.size() - platform::ExtractFileName(name).size();
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot >= file ? dot : name.size();
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

std::string ThreeDigitNumber(int n) {
  return std::to_string(n + kPartNumberBias).substr(1, 3);
}

std::string FileExtension(std::string_view name) {
  return std::string(name.substr(ExtensionStart(name)));
}

std::string PartFileName(std::string_view name, bool strip, int disk, int last_disk,
                         bool compatible) {
  if (compatible) {
    std::string ext;
    if (disk == last_disk)
      ext = ".zip";
    else
      ext = (disk < 9 ? ".z0" : ".z") + std::to_string(disk + 1);
    return platform::ChangeFileExt(name, ext);
  }
  std::size_t ext_start = ExtensionStart(name);
  std::string ext(name.substr(ext_start));
  std::size_t keep = ext_start;
  // The three characters dropped are whatever precedes the extension, number or not.
  if (strip) keep = keep >= 3 ? keep - 3 : 0;
  std::string out(name.substr(0, keep));
  out += ThreeDigitNumber(disk + 1);
  out += ext;
  return out;
}

int PartNumberOfMatch(std::string_view file_name, bool compatible) {
  if (compatible) {
    std::string ext = FileExtension(file_name);
    std::string tail = ext.size() > 2 ? Upper(ext.substr(2)) : std::string();
    if (tail == "IP") return kZipExtensionNumber;
    return DecimalOr(tail, 0);
  }
  if (file_name.size() < 7) return 0;
  return DecimalOr(file_name.substr(file_name.size() - 7, 3), 0);
}

std::string PartSearchPattern(std::string_view base, bool compatible) {
  std::string out(base);
  out += compatible ? ".z??*" : "???.zip";
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point for the last "*" seen.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int DecimalOr(std::string_view text, int fallback) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return fallback;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return fallback;
    v = v * 10 + (text[i] - '0');
    if (v > std::numeric_limits<int>::max()) return fallback;
  }
  return static_cast<int>(negative ? -v : v);
}

}  // namespace qv::zip
