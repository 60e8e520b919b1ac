// The signals that ask a command to stop (SIGINT, SIGTERM, SIGHUP), turned into a flag that the
// command polls, so that it can stop the way it stops on a cancel: temporaries removed, the
// terminal restored, existing files left as they were.
#ifndef QV_TOOLS_STOP_SIGNALS_H
#define QV_TOOLS_STOP_SIGNALS_H

// The stops, as the commands' help names them.
#ifdef _WIN32
#define QV_STOP_SIGNALS_TEXT "Ctrl-C (SIGINT), Ctrl-Break (SIGBREAK) or the console's closing (SIGTERM)"
#else
#define QV_STOP_SIGNALS_TEXT "SIGINT, SIGTERM or SIGHUP"
#endif

namespace qv::tools {

// While an object lives, SIGINT, SIGTERM and SIGHUP are caught: the handler only records the
// first signal and writes one byte to a pipe. A signal ignored when the object is made (nohup, a
// background job of a shell without job control) stays ignored. The handlers restart interrupted
// system calls, so the work goes on undisturbed until it looks at Caught(); a wait that must end
// on a signal polls WakeFd() as well. The previous handlers come back on destruction. One object
// at a time, on the main thread.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // The first signal caught since the object was made, or 0.
  static int Caught();
  // Readable once a signal has been caught; -1 when no object lives or the pipe could not be made
  // (Caught() still works then).
  static int WakeFd();
  // The exit status of a command stopped by `signal`: 128 + its number, as shells report it.
  static int ExitStatus(int signal) { return 128 + signal; }
  // "SIGINT", "SIGTERM" or "SIGHUP".
  static const char *Name(int signal);
};

}  // namespace qv::tools

#endif  // QV_TOOLS_STOP_SIGNALS_H
