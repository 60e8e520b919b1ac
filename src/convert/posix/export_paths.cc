// File names as automation strings, byte for byte, and the checks of an export's two paths before
// the word processor is reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/convert.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace qv::convert {
namespace {

// A byte that is not part of a valid UTF-8 sequence travels as a lone low surrogate, so that a
// name the file system holds comes back as the same bytes.
constexpr char16_t kByteEscape = 0xDC00;

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when there is none.
size_t DecodeSequence(std::string_view s, size_t i, char32_t &cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char lead = b(0);
  size_t n;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

[[noreturn]] void CannotOpen(const std::string &path, const std::string &why) {
  throw EFOpenError("Cannot open file " + Quoted(path) + ". " + why);
}

[[noreturn]] void CannotCreate(const std::string &path, const std::string &why) {
  throw EFCreateError("Cannot create file " + Quoted(path) + ". " + why);
}

}  // namespace

WideString FileNameToWide(std::string_view name) {
  WideString wide;
  wide.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    size_t n = DecodeSequence(name, i, cp);
    if (n == 0) {
      wide.push_back(static_cast<char16_t>(kByteEscape + static_cast<unsigned char>(name[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return wide;
}

std::string WideToFileName(std::u16string_view wide) {
  std::string name;
  name.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      AppendUtf8(name, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (u >= kByteEscape + 0x80 && u <= kByteEscape + 0xFF) {
      name.push_back(static_cast<char>(u - kByteEscape));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(name, 0xFFFD);
    } else {
      AppendUtf8(name, u);
    }
  }
  return name;
}

void CheckExportPaths(const std::string &doc, const std::string &out) {
  // Opened without waiting, so that a FIFO is refused at once instead of waiting for a writer.
  int fd = ::open(doc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) CannotOpen(doc, std::strerror(errno));
  struct stat doc_st;
  int r = ::fstat(fd, &doc_st);
  int error = errno;
  ::close(fd);
  if (r != 0) CannotOpen(doc, std::strerror(error));
  if (!S_ISREG(doc_st.st_mode)) CannotOpen(doc, "Not a regular file");

  if (out.empty()) CannotCreate(out, std::strerror(ENOENT));
  size_t slash = out.rfind('/');
  std::string folder = slash == std::string::npos ? "." : out.substr(0, slash == 0 ? 1 : slash);
  // The office would write whatever file such a link names.
  if (platform::IsPlantedLink(out)) CannotCreate(out, std::strerror(EACCES));
  struct stat out_st;
  bool exists = ::stat(out.c_str(), &out_st) == 0;  // through links: a link names its target
  if (exists) {
    if (S_ISDIR(out_st.st_mode)) CannotCreate(out, std::strerror(EISDIR));
    // A FIFO or a device would have the office wait on it or write into it.
    if (!S_ISREG(out_st.st_mode)) CannotCreate(out, "Not a regular file");
    // The same file by another name, through a link or a hard link: saving would replace the
    // document by its own conversion.
    if (out_st.st_dev == doc_st.st_dev && out_st.st_ino == doc_st.st_ino)
      CannotCreate(out, "It is the document being converted");
  }
  struct stat folder_st;
  if (::stat(folder.c_str(), &folder_st) != 0) CannotCreate(out, std::strerror(errno));
  if (!S_ISDIR(folder_st.st_mode)) CannotCreate(out, std::strerror(ENOTDIR));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) CannotCreate(out, std::strerror(errno));
  if (exists && ::access(out.c_str(), W_OK) != 0) CannotCreate(out, std::strerror(errno));
}

OutputOwner RememberOutputOwner(const std::string &out) {
  struct stat st;
  if (::stat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return OutputOwner{true, st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 0777)};
}

void RestoreOutputOwner(const std::string &out, const OutputOwner &owner) {
  if (!owner.known) return;
  struct stat st;
  if (::stat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (st.st_uid != owner.uid || st.st_gid != owner.gid) {
    // Where the process may not give the file away, it stays as the word processor left it.
    (void)::chown(out.c_str(), static_cast<uid_t>(owner.uid), static_cast<gid_t>(owner.gid));
  }
  if ((st.st_mode & 0777) != owner.mode) (void)::chmod(out.c_str(), static_cast<mode_t>(owner.mode));
}

}  // namespace qv::convert
