// The lock: a flag for the threads of this process (a mutex could not be released on another
// thread), then an exclusive lock on a per-user file for the other processes.
#include "convert/office/conversion_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace qv::office {
namespace {

std::mutex flag_mutex;
std::condition_variable flag_free;
bool flag_taken = false;

std::string LockPath() {
  const char *t = std::getenv("TMPDIR");
  std::string dir = t != nullptr && t[0] == '/' ? t : "/tmp";
  return dir + "/qvoffice-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

ConversionLock::ConversionLock(std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  const std::string busy = "another conversion did not end within " +
                           std::to_string(bound.count() / 1000) + " seconds";
  {
    std::unique_lock<std::mutex> lock(flag_mutex);
    if (!flag_free.wait_until(lock, deadline, [] { return !flag_taken; }))
      throw std::runtime_error(busy);
    flag_taken = true;
  }
  // Close-on-exec: an office started under the lock must not inherit it. A file that cannot be
  // opened (a read-only temporary directory) leaves the threads of this process serialised.
  fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  // A file another user made under this name (the folder is shared) is not waited on: its owner
  // could hold it for ever. The threads of this process stay serialised.
  struct stat st;
  if (fstat(fd_, &st) != 0 || st.st_uid != geteuid()) {
    close(fd_);
    fd_ = -1;
    return;
  }
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      if (errno == EWOULDBLOCK || errno == EINTR) {
        Release();  // the constructor raises: no destructor will
        throw std::runtime_error(busy);
      }
      close(fd_);  // a file system without locks: the threads of this process stay serialised
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ConversionLock::Release() {
  if (fd_ >= 0) close(fd_);  // releases the file lock
  fd_ = -1;
  {
    std::lock_guard<std::mutex> lock(flag_mutex);
    flag_taken = false;
  }
  flag_free.notify_one();
}

ConversionLock::~ConversionLock() { Release(); }

}  // namespace qv::office
