// Who answers on an office pipe.
#include "convert/office/office_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qv::office {

namespace {
// The socket behind pipe name as the office makes it: in /tmp, or /var/tmp when /tmp cannot be
// written.
std::string PipePath(const std::string &name) {
  bool tmp = access("/tmp", W_OK) == 0 || access("/var/tmp", W_OK) != 0;
  const char *dir = tmp ? "/tmp" : "/var/tmp";
  return std::string(dir) + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + name;
}
}  // namespace

PipePeer PeerOf(const std::string &name, int *pid) {
  std::string path = PipePath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PipePeer::kNone;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return PipePeer::kStranger;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return PipePeer::kStranger;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking: a listener that never accepts cannot hold the connect.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return PipePeer::kNone;
  PipePeer peer = PipePeer::kNone;  // a socket nobody listens on (an office that ended)
  if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    bool ours = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                len == sizeof cred && cred.uid == geteuid();
    peer = ours ? PipePeer::kOurs : PipePeer::kStranger;
    if (ours) *pid = cred.pid;
  }
  close(fd);
  return peer;
}

}  // namespace qv::office
