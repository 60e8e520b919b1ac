// Temporary files: the system's temporary directory and its unique-name call.
#ifndef QV_PLATFORM_TEMP_FILES_H
#define QV_PLATFORM_TEMP_FILES_H

#include <string>

namespace qv::platform {

// $TMPDIR when it is set and not empty, else "/tmp"; always with a trailing "/".
std::string SystemTempDirectory();

// Creates, exclusively, a new empty file in `dir` named by the first three characters of
// `prefix`, an upper-case hexadecimal number of one to four digits and ".tmp", and stores its
// name (dir, a "\" when dir has no trailing delimiter, the file name) in `name`. False, with
// `name` untouched, when no such file can be created (the directory is missing or not
// writable, or all 65535 numbers are taken).
bool CreateUniqueTempFile(const std::string &dir, const std::string &prefix, std::string &name);

}  // namespace qv::platform

#endif  // QV_PLATFORM_TEMP_FILES_H
