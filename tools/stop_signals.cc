// Stop signals as a flag and a self-pipe: the handler does only what is safe in a handler.
#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace qv::tools {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler can interrupt this code at any point, so what it shares with the rest is volatile
// sig_atomic_t. g_wake_read stays a plain int because the handler never touches it.
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_wake_write = -1;
int g_wake_read = -1;

struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)] = {};

void NoteStopSignal(int signal) {
  // The write below may change errno, and the interrupted code may be about to read it.
  int saved_errno = errno;
  if (g_caught == 0) g_caught = signal;
  int fd = g_wake_write;
  if (fd >= 0) (void)!::write(fd, "", 1);  // non-blocking: a full pipe has woken its reader already
  errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals() {
  g_caught = 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Each stop holds back the others while the handler runs, so a second one cannot slip in between
  // its test and its setting of g_caught.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    g_installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

StopSignals::~StopSignals() {
  // The order matters: the old handlers come back first, then g_wake_write is withdrawn, and only
  // then is the pipe closed, so that NoteStopSignal never writes to a closed or reused descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  int fd = g_wake_write;
  g_wake_write = -1;
  if (fd >= 0) ::close(fd);
  if (g_wake_read >= 0) ::close(g_wake_read);
  g_wake_read = -1;
}

int StopSignals::Caught() { return g_caught; }

int StopSignals::WakeFd() { return g_wake_read; }

const char *StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace qv::tools
