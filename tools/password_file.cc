// The unzip command's password file.
#include "password_file.h"

#include <cerrno>
#include <fstream>

#include "system.h"

namespace qv::tools {

bool ReadPasswordFile(const std::string &path, std::string &password) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A folder opens but reads as nothing: it would pass for an empty password.
  if (IsDirectory(path)) {
    errno = EISDIR;
    return false;
  }
  password.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (password.size() >= kMaxPasswordLine) return false;
    password.push_back(static_cast<char>(c));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}


}  // namespace qv::tools
