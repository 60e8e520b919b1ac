// Seams onto the zip core (messages, zip errors, paths).
#include "zip/engine/engine_errors.h"

#include <cstdio>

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
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  std::string left = dir;
  while (!left.empty() && (left.back() == '\\' || left.back() == '/')) left.pop_back();
  std::string right = name;
  size_t skip = 0;
  while (skip < right.size() && (right[skip] == '\\' || right[skip] == '/')) ++skip;
  right.erase(0, skip);
  if (!left.empty() && left.back() == ':') return left + right;
  return left + "\\" + right;
}

void EngineRemoveFile(const std::string &path) {
  std::string native = path;
  for (char &c : native)
    if (c == '\\') c = '/';
  std::remove(native.c_str());
}

}  // namespace qv::zip
