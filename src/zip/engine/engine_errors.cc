// Seams onto the zip core (messages, zip errors) and the platform (paths, files).
#include "zip/engine/engine_errors.h"

#include "platform/files.h"
#include "platform/path_strings.h"
#include "platform/temp_files.h"
#include "zip/archive/paths.h"
#include "zip/core/zip_error.h"

namespace qv::zip {

void RaiseZipErrorWith(int id, const std::string &arg) {
  throw EZipError::CreateByIdDrive(id, arg);
}

void RaiseExecError(int32_t result) {
  int id;
  switch (result) {
    case -1:
    case -2: id = 10118; break;
    case -3: id = 10119; break;
    case -4: id = 10120; break;
    case -5: id = 10121; break;
    case -6: id = 10122; break;
    case -8: id = 10123; break;
    default: throw EZipError::CreateByIdFmt(10124, {result});
  }
  throw EZipError::CreateById(id, true);
}

std::string EngineMessageOr(int id, const char *fallback) { return LookupMessageOr(id, fallback); }

std::string EngineJoinPath(const std::string &dir, const std::string &name) {
  return platform::JoinPath(dir, name);
}

bool EngineFileExists(const std::string &path) { return platform::FileExists(path); }

void EngineRemoveFile(const std::string &path) { platform::DeleteFile(path); }

bool EngineIsDirectory(const std::string &path) { return IsDirectory(path); }

bool EngineMakeDirPath(const std::string &path) { return MakeDirPath(path); }

std::string EngineSystemTempPath(size_t max) {
  std::string dir = platform::SetTrailingDelimiter(platform::SystemTempDirectory(), true);
  return dir.size() > max ? dir.substr(0, max) : dir;
}

}  // namespace qv::zip
