// Seams onto the zip core (messages, zip errors, paths).
#include "zip/engine/engine_errors.h"

#include <cstdio>
#include <map>

#include "platform/exceptions.h"

namespace qv::zip {
namespace {

// Interim texts until the zip core's catalogue is linked in.
const std::map<int, std::string> &Texts() {
  static const std::map<int, std::string> texts = {
      {10118, "DLL Error - Aborting"},
      {10119, "DLL Error - Busy"},
      {10120, "DLL Error - User Cancelled"},
      {10121, "DLL Error - Not enough memory"},
      {10122, "DLL Error - Invalid structure"},
      {10123, "DLL Error - Exception in handler "},
      {10124, "critical DLL Error %d"},
      {10650, "Failed to load %s"},
      {10651, "Unable to load %s - It is old or corrupt"},
      {10652, "Loaded "},
      {10653, "Unloaded "}};
  return texts;
}

std::string Replace(std::string text, const char *spec, const std::string &value) {
  auto at = text.find(spec);
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

void RaiseZipErrorWith(int id, const std::string &arg) {
  throw Exception(Replace(Texts().at(id), "%s", arg), id);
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
    default:
      throw Exception(Replace(Texts().at(10124), "%d", std::to_string(result)), 10124);
  }
  throw Exception(Texts().at(id), id);
}

std::string EngineMessageOr(int id, const char *fallback) {
  auto it = Texts().find(id);
  return it != Texts().end() ? it->second : fallback;
}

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
