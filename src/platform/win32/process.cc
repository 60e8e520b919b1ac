// Process facts on Win32: the thread that loaded the library, the executable's title and the
// directories of the executable and of the module holding this code.
#include "platform/process.h"

#include "platform/win32/system.h"

#include <atomic>

#include "platform/dynlib.h"
#include "platform/path_strings.h"

namespace qv::platform {
namespace {

std::atomic<DWORD> main_thread_id{0};
std::atomic<bool> main_recorded{false};

std::string DirectoryPart(const std::string &file) {
  size_t slash = LastPathDelimiter(file);
  if (slash == std::string::npos) return ".";
  // "C:\" keeps its delimiter.
  if (slash == 2 && file[1] == ':') return file.substr(0, 3);
  return file.substr(0, slash);
}

}  // namespace

void RecordMainThread() {
  main_thread_id.store(GetCurrentThreadId(), std::memory_order_relaxed);
  main_recorded.store(true, std::memory_order_release);
}

bool IsMainThread() {
  return main_recorded.load(std::memory_order_acquire) &&
         GetCurrentThreadId() == main_thread_id.load(std::memory_order_relaxed);
}

std::string ApplicationTitle() {
  // The application's title is its executable's name without the extension.
  std::string exe = ModuleFilePath(GetModuleHandleA(nullptr));
  size_t slash = LastPathDelimiter(exe);
  std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ExecutableDirectory() { return DirectoryPart(ModuleFilePath(GetModuleHandleA(nullptr))); }

std::string CodeDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const char *>(&CodeDirectory), &self))
    return ExecutableDirectory();
  std::string file = ModuleFilePath(self);
  return file.empty() ? ExecutableDirectory() : DirectoryPart(file);
}

}  // namespace qv::platform
