// dlopen/dlsym stand-ins for run-time library loading.
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

namespace qv::platform {
ModuleHandle LoadModule(const std::string &path) {
  if (path.empty()) return nullptr;
  std::string native = path;
  for (char &c : native)
    if (c == '\\') c = '/';
  // RTLD_LOCAL keeps one engine's symbols from resolving another's; RTLD_NOW makes a library
  // with unresolved references fail here rather than in the middle of an extraction.
  return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeModule(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

void *FindEntry(ModuleHandle module, const char *name) {
  if (module == nullptr) return nullptr;
  return dlsym(module, name);
}

std::string ModuleFilePath(ModuleHandle module) {
  if (module == nullptr) return {};
  struct link_map *map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      map->l_name[0] == '\0')
    return {};
  char resolved[PATH_MAX];
  if (realpath(map->l_name, resolved) == nullptr) return map->l_name;
  return resolved;
}

}  // namespace qv::platform
