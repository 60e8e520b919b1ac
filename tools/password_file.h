// The unzip command's password file.
#ifndef QV_TOOLS_PASSWORD_FILE_H
#define QV_TOOLS_PASSWORD_FILE_H

#include <cstddef>
#include <string>

namespace qv::tools {

// The longest first line a password file may have.
constexpr std::size_t kMaxPasswordLine = 4096;

// The first line of the file (without its line end), read up to kMaxPasswordLine: a file
// without a line end there (a device, a huge file) is refused instead of filling the memory.
// False with errno set when the file cannot be read (EISDIR for a folder), or with errno 0 when
// the line is too long.
bool ReadPasswordFile(const std::string &path, std::string &password);

}  // namespace qv::tools

#endif  // QV_TOOLS_PASSWORD_FILE_H
