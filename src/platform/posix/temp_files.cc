// Temporary names: an exclusive create (never through a link, mode 0600) over the 16-bit number
// space, starting at a random number so that parallel callers rarely collide and nobody can
// tell the name beforehand.
#include "platform/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>

#include "platform/files.h"
#include "platform/path_strings.h"

namespace qv::platform {
namespace {

constexpr unsigned kNumberSpace = 0xFFFF;  // numbers 1 to FFFF
std::atomic<unsigned> call_counter{0};

}  // namespace

std::string SystemTempDirectory() {
  const char *env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  if (!IsPathDelimiter(dir.back())) dir += '/';
  return dir;
}

bool CreateUniqueTempFile(const std::string &dir, const std::string &prefix, std::string &name) {
  std::string base = dir;
  if (!base.empty() && !IsPathDelimiter(base.back())) base += '\\';
  base += prefix.substr(0, 3);
  auto now = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned start = (now ^ static_cast<unsigned>(::getpid()) * 2654435761u) + call_counter.fetch_add(7919);
  // The system's random source, so that nobody can tell the name beforehand from the time and
  // the process number. The file itself is made exclusively either way.
  try {
    start ^= std::random_device{}();
  } catch (const std::exception &) {
  }
  for (unsigned i = 0; i < kNumberSpace; ++i) {
    unsigned number = (start + i) % kNumberSpace + 1;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number);
    std::string candidate = base + hex + ".tmp";
    std::string host = HostPath(candidate);
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;  // a missing or unwritable directory: no number helps
  }
  return false;
}

}  // namespace qv::platform
