// The freedesktop.org trash: the information file is created exclusively first (it reserves the
// name), then the file is renamed into files/. Renaming never copies, so a file on another file
// system falls back to deletion for good.
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"

namespace qv::platform {
namespace {

constexpr int kMaxNameAttempts = 10000;

bool MakeDirs(const std::string &dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Percent-encodes everything but unreserved characters and "/", as trash information wants.
std::string UrlEncode(const std::string &path) {
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string AbsoluteHostPath(const std::string &host) {
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) == nullptr) return {};
  std::string abs = resolved;
  if (abs.back() != '/') abs += '/';
  return abs + name;
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// 0 when the file went to the trash; EXDEV or ENOSPC-like codes when the trash cannot take it
// (the caller then deletes for good); any other code is a failure to report.
int MoveToTrash(const std::string &host) {
  std::string trash = TrashDirectory();
  if (trash.empty() || !MakeDirs(trash + "/files") || !MakeDirs(trash + "/info")) return EXDEV;
  std::string abs = AbsoluteHostPath(host);
  if (abs.empty()) return errno != 0 ? errno : ENOENT;
  std::string base = abs.substr(abs.rfind('/') + 1);

  char date[32];
  std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::string info_text = "[Trash Info]\nPath=" + UrlEncode(abs) + "\nDeletionDate=" + date + "\n";

  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
    std::string info = trash + "/info/" + name + ".trashinfo";
    std::string target = trash + "/files/" + name;
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return EXDEV;  // the trash cannot be written
    }
    bool written = WriteAll(fd, info_text);
    written = ::close(fd) == 0 && written;
    struct stat st {};
    if (written && ::lstat(target.c_str(), &st) != 0 && ::rename(host.c_str(), target.c_str()) == 0) return 0;
    int error = written ? errno : EIO;
    bool taken = written && ::lstat(target.c_str(), &st) == 0;
    ::unlink(info.c_str());
    if (taken) continue;  // a stray file without information holds the name
    return error == EXDEV || error == EIO ? EXDEV : error;
  }
  return EXDEV;
}

}  // namespace

std::string TrashDirectory() {
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/Trash";
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/Trash";
  return {};
}

int ShellDeleteFile(const std::string &path, bool allow_undo) {
  std::string host = HostPath(path);
  if (host.empty()) return ENOENT;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return errno;
  if (allow_undo) {
    int result = MoveToTrash(host);
    if (result != EXDEV) return result;
  }
  return ::unlink(host.c_str()) == 0 ? 0 : errno;
}

}  // namespace qv::platform
