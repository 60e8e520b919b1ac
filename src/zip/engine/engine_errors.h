// The engine bridge's seams onto the zip core and the platform: zip errors by message number,
// message texts, and the path and file helpers the loader and the driver need.
#ifndef QV_ZIP_ENGINE_ENGINE_ERRORS_H
#define QV_ZIP_ENGINE_ENGINE_ERRORS_H

#include <cstdint>
#include <string>

namespace qv::zip {

// Raises the zip error for id, its text formatted with arg; shown to the user.
[[noreturn]] void RaiseZipErrorWith(int id, const std::string &arg);
// Raises the zip error for a negative exec result (kMsgEngineAborting to kMsgEngineCritical of
// bridge_messages.h).
[[noreturn]] void RaiseExecError(int32_t result);
// The catalogue text of id, or fallback when it has none.
std::string EngineMessageOr(int id, const char *fallback);
// dir and name with exactly one "\" between them.
std::string EngineJoinPath(const std::string &dir, const std::string &name);
bool EngineFileExists(const std::string &path);
void EngineRemoveFile(const std::string &path);
// Creates path with every missing parent; false when it does not exist afterwards.
bool EngineMakeDirPath(const std::string &path);
bool EngineIsDirectory(const std::string &path);
// The system's temporary directory with a trailing "\", cut to max characters.
std::string EngineSystemTempPath(size_t max);

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_ENGINE_ERRORS_H
