// Who answers on an office pipe, asked before anything is sent on it.
#ifndef QV_CONVERT_OFFICE_OFFICE_PIPE_H
#define QV_CONVERT_OFFICE_OFFICE_PIPE_H

#include <string>

namespace qv::office {

// Who answers on an office pipe. The office's pipes are sockets in a world-writable folder,
// named after the user and the pipe; anyone can create one under any name first.
enum class PipePeer { kNone, kStranger, kOurs };

// An office is trusted only when the socket is ours (not a link, not another user's file, which
// in a sticky folder nobody else can replace) and the process listening on it runs as us.
// Nothing is sent: the connection made to ask is closed at once.
// pid is set to the listener's process when it is ours.
PipePeer PeerOf(const std::string &name, int *pid);

}  // namespace qv::office

#endif  // QV_CONVERT_OFFICE_OFFICE_PIPE_H
