// Temporary names on Win32: the system's temporary directory and its unique-name call.
#include "platform/temp_files.h"

#include "platform/win32/system.h"

#include "platform/files.h"
#include "platform/path_strings.h"

namespace qv::platform {

std::string SystemTempDirectory() {
  char buf[MAX_PATH + 2];
  DWORD n = GetTempPathA(sizeof buf, buf);
  std::string dir = n > 0 && n < sizeof buf ? std::string(buf, n) : std::string("C:\\");
  if (!IsPathDelimiter(dir.back())) dir += '\\';
  return dir;
}

bool CreateUniqueTempFile(const std::string &dir, const std::string &prefix, std::string &name) {
  std::string host = HostPath(dir.empty() ? std::string(".") : dir);
  if (host.empty()) return false;
  char made[MAX_PATH];
  // Number 0 asks the system for a new, unused number and creates the file exclusively.
  if (GetTempFileNameA(host.c_str(), prefix.substr(0, 3).c_str(), 0, made) == 0) return false;
  // The caller sees the name under its own spelling of the directory.
  std::string file = made;
  size_t slash = LastPathDelimiter(file);
  std::string base = dir;
  if (!base.empty() && !EndsWithDelimiter(base)) base += '\\';
  name = base + (slash == std::string::npos ? file : file.substr(slash + 1));
  return true;
}

}  // namespace qv::platform
