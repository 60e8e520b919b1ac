// Stops on Windows: Ctrl-C, Ctrl-Break and the console's close, through the console's control
// handler, which runs on a thread of its own. It records the first stop as the signal a POSIX
// system would send (SIGINT, SIGBREAK, SIGTERM) and sets an event; the command polls the flag as
// on POSIX and stops the way it stops on a cancel.
#include <signal.h>

#include "stop_signals.h"
#include "stop_signals_win32.h"

namespace qv::tools {
namespace {

volatile LONG g_caught = 0;
volatile LONG g_alive = 0;
// Made once and never closed: a handler thread may still hold them while an object goes.
HANDLE g_stop_event = nullptr;
HANDLE g_done_event = nullptr;
bool g_installed = false;

BOOL WINAPI NoteStop(DWORD type) {
  LONG signal;
  switch (type) {
    case CTRL_C_EVENT: signal = SIGINT; break;
    case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = SIGTERM; break;
    default: return FALSE;
  }
  if (InterlockedCompareExchange(&g_alive, 0, 0) == 0) return FALSE;
  InterlockedCompareExchange(&g_caught, signal, 0);
  if (g_stop_event != nullptr) SetEvent(g_stop_event);
  // The system ends the process as soon as the handler of a close returns: the command is given
  // a few seconds to stop first (the file being written removed, existing files as they were).
  if (signal == SIGTERM && g_done_event != nullptr) WaitForSingleObject(g_done_event, 4000);
  return TRUE;
}

}  // namespace

HANDLE StopEvent() { return g_stop_event; }

StopSignals::StopSignals() {
  if (g_stop_event == nullptr) g_stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_done_event == nullptr) g_done_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_stop_event != nullptr) ResetEvent(g_stop_event);
  if (g_done_event != nullptr) ResetEvent(g_done_event);
  InterlockedExchange(&g_caught, 0);
  InterlockedExchange(&g_alive, 1);
  // A process started with Ctrl-C ignored (its parent's choice) is not given the Ctrl-C events:
  // the handler sees only what would otherwise reach the process.
  g_installed = SetConsoleCtrlHandler(NoteStop, TRUE) != 0;
}

StopSignals::~StopSignals() {
  InterlockedExchange(&g_alive, 0);
  if (g_done_event != nullptr) SetEvent(g_done_event);
  if (g_installed) SetConsoleCtrlHandler(NoteStop, FALSE);
  g_installed = false;
}

int StopSignals::Caught() { return static_cast<int>(InterlockedCompareExchange(&g_caught, 0, 0)); }

int StopSignals::WakeFd() { return -1; }

const char *StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "the console's close";
    default: return "a stop";
  }
}

}  // namespace qv::tools
