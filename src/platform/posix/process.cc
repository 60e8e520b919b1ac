// POSIX stand-ins for the process facts: thread identity and /proc/self/exe.
#include "platform/process.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

namespace qv::platform {
namespace {

std::atomic<bool> main_recorded{false};
std::thread::id main_thread_id;

std::string SelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void RecordMainThread() {
  main_thread_id = std::this_thread::get_id();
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
  return slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace qv::platform
