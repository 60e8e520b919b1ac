// The lock: a flag for the threads of this process (a mutex could not be released on another
// thread), then an exclusive lock on a per-user file for the other processes.
#include "convert/office/conversion_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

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

ConversionLock::ConversionLock() {
  {
    std::unique_lock<std::mutex> lock(flag_mutex);
    flag_free.wait(lock, [] { return !flag_taken; });
    flag_taken = true;
  }
  // Close-on-exec: an office started under the lock must not inherit it. A file that cannot be
  // opened (a read-only temporary directory) leaves the threads of this process serialised.
  fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ConversionLock::~ConversionLock() {
  if (fd_ >= 0) close(fd_);  // releases the file lock
  {
    std::lock_guard<std::mutex> lock(flag_mutex);
    flag_taken = false;
  }
  flag_free.notify_one();
}

}  // namespace qv::office
