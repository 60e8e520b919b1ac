// POSIX stand-ins for the process facts: thread identity and /proc/self/exe.
#include "platform/process.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <thread>

namespace qv::platform {
namespace {

// Tells whether the caller is on the main thread and where the running code lies on disk.
// IsMainThread gives false until RecordMainThread has run, which must happen on the main thread
// itself. The path functions read /proc/self/exe, except that CodeDirectory asks the dynamic
// linker first.
std::atomic<bool> main_recorded{false};
std::thread::id main_thread_id;

std::string SelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the string takes its length from n.
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void RecordMainThread() {
  main_thread_id = std::this_thread::get_id();
  // The id is written before this release store, so a thread that sees the flag also sees the id.
  main_recorded.store(true, std::memory_order_release);
}

bool IsMainThread() {
  return main_recorded.load(std::memory_order_acquire) && std::this_thread::get_id() == main_thread_id;
}

std::string ApplicationTitle() {
  std::string exe = SelfExe();
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

std::string ExecutableDirectory() {
  std::string exe = SelfExe();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  // A program at /app gives "/", not an empty string.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string CodeDirectory() {
  Dl_info info{};
  link_map *map = nullptr;
  // The main program's link-map entry has an empty name: the code is linked into the executable.
  if (dladdr1(reinterpret_cast<void *>(&CodeDirectory), &info, reinterpret_cast<void **>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
    return ExecutableDirectory();
  char resolved[PATH_MAX];
  // The resolved path is absolute, so the search for a slash below cannot fail.
  if (realpath(map->l_name, resolved) == nullptr) return ExecutableDirectory();
  std::string path = resolved;
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace qv::platform
