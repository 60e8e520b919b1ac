// Seams onto the zip core (messages, zip errors) and the platform (paths, files).
#include "zip/engine/engine_errors.h"

#include "platform/files.h"
#include "platform/path_strings.h"
#include "platform/temp_files.h"
#include "unzeng.h"
#include "zip/archive/paths.h"
#include "zip/core/zip_error.h"
#include "zip/engine/bridge_messages.h"

namespace qv::zip {

void RaiseZipErrorWith(int id, const std::string &arg) {
  throw EZipError::CreateByIdDrive(id, arg);
}

// Turns the engine's result into a zip error. TZipLibLoader::Exec calls it for negative results
// only, after dropping its own hold on the library.
void RaiseExecError(int32_t result) {
  using namespace bridge_message;
  // Needs no initial value: each listed case sets it, and the default throws before it is read.
  int id;
  switch (result) {
    case UNZENG_ABORTED:
    case UNZENG_ABORT_SEEN: id = kMsgEngineAborting; break;
    case UNZENG_BUSY: id = kMsgEngineBusy; break;
    case UNZENG_CANCELLED: id = kMsgEngineCancelled; break;
    case UNZENG_NO_MEMORY: id = kMsgEngineNoMemory; break;
    case UNZENG_BAD_RECORD: id = kMsgEngineBadStructure; break;
    case UNZENG_HANDLER_FAULT: id = kMsgHandlerException; break;
    // A result without a message of its own is reported with its number in the text.
    default: throw EZipError::CreateByIdFmt(kMsgEngineCritical, {result});
  }
  throw EZipError::CreateById(id, true);
}

std::string EngineMessageOr(int id, const char *fallback) { return LookupMessageOr(id, fallback); }

std::string EngineJoinPath(const std::string &dir, const std::string &name) {
  return platform::JoinPath(dir, name);
}

bool EngineFileExists(const std::string &path) { return platform::FileExists(path); }

// The result of the deletion is not passed on, so callers such as JoinedFile's destructor cannot
// tell whether the file is gone.
void EngineRemoveFile(const std::string &path) { platform::DeleteFile(path); }

bool EngineIsDirectory(const std::string &path) { return IsDirectory(path); }

bool EngineMakeDirPath(const std::string &path) { return MakeDirPath(path); }

std::string EngineSystemTempPath(size_t max) {
  // The delimiter counts towards max: at 260, a directory of 259 characters plus its delimiter is
  // returned whole.
  std::string dir = platform::SetTrailingDelimiter(platform::SystemTempDirectory(), true);
  return dir.size() > max ? dir.substr(0, max) : dir;
}

}  // namespace qv::zip
