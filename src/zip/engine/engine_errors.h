// The engine bridge's seams onto the zip core: raising zip errors by message number, message
// texts, and the path helpers the loader needs.
#ifndef QV_ZIP_ENGINE_ENGINE_ERRORS_H
#define QV_ZIP_ENGINE_ENGINE_ERRORS_H

#include <cstdint>
#include <string>

namespace qv::zip {

// Raises the zip error for id, its text formatted with arg; shown to the user.
[[noreturn]] void RaiseZipErrorWith(int id, const std::string &arg);
// Raises the zip error for a negative exec result (10118 to 10124).
[[noreturn]] void RaiseExecError(int32_t result);
// The catalogue text of id, or fallback when it has none.
std::string EngineMessageOr(int id, const char *fallback);
std::string EngineJoinPath(const std::string &dir, const std::string &name);
void EngineRemoveFile(const std::string &path);

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_ENGINE_ERRORS_H
