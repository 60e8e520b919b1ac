// dlopen/dlsym stand-ins for run-time library loading.
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace qv::platform {
namespace {

// RTLD_LOCAL keeps one engine's symbols from resolving another's; RTLD_NOW makes a library
// with unresolved references fail here rather than in the middle of an extraction.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// The directories the dynamic linker searches for a bare name asked for by the module that holds
// this code (the library, or the host it is linked into): its run path with $ORIGIN expanded,
// LD_LIBRARY_PATH and the system's. A bare dlopen would search for the module that calls
// dlopen, and an interposed dlopen (a sanitizer's, a profiler's) is another module, so the
// search is made here from our own module's list.
std::vector<std::string> OwnSearchPath() {
  Dl_info info;
  struct link_map *self = nullptr;
  if (dladdr1(reinterpret_cast<void *>(&OwnSearchPath), &info, reinterpret_cast<void **>(&self),
              RTLD_DL_LINKMAP) == 0 || self == nullptr)
    return {};
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
  std::vector<unsigned char> buffer(size.dls_size);
  auto *info_list = reinterpret_cast<Dl_serinfo *>(buffer.data());
  info_list->dls_size = size.dls_size;
  info_list->dls_cnt = size.dls_cnt;
  if (dlinfo(self, RTLD_DI_SERINFO, info_list) != 0) return {};
  std::vector<std::string> dirs;
  for (unsigned i = 0; i < info_list->dls_cnt; ++i) dirs.emplace_back(info_list->dls_serpath[i].dls_name);
  return dirs;
}

}  // namespace

ModuleHandle LoadModule(const std::string &path) {
  if (path.empty()) return nullptr;
  std::string native = path;
  for (char &c : native)
    if (c == '\\') c = '/';
  if (native.find('/') == std::string::npos) {
    std::string found = FindOwnModule(native);
    if (!found.empty()) return dlopen(found.c_str(), kOpenFlags);
  }
  return dlopen(native.c_str(), kOpenFlags);
}

std::string FindOwnModule(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string &dir : OwnSearchPath()) {
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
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
