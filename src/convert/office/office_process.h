// One office instance started for a conversion: a private profile in a temporary directory, the
// office binary run headless with no window, accepting on a pipe of its own, in a process group
// of its own so that it can always be ended.
#ifndef QV_CONVERT_OFFICE_OFFICE_PROCESS_H
#define QV_CONVERT_OFFICE_OFFICE_PROCESS_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace qv::office {

class OfficeProcess {
 public:
  OfficeProcess() = default;
  OfficeProcess(const OfficeProcess &) = delete;
  OfficeProcess &operator=(const OfficeProcess &) = delete;
  // Ends the office if it still runs and removes the profile.
  ~OfficeProcess();

  // Creates the profile (named after this process, with the office's temporary folder inside)
  // and starts the office accepting on pipe_name. First removes the profiles that processes of
  // this user left behind when they ended without removing them. Raises std::runtime_error with
  // a description when it cannot.
  void Start(const std::string &program_dir, const std::string &pipe_name);

  bool Running();
  // Starts the office again on the same profile when it ended asking for a restart (as it may
  // after setting up a profile); false when it did not ask.
  bool RestartIfAsked();
  // Waits up to timeout for the office to exit by itself; false when it still runs.
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Kills the office's process group and reaps it. Safe from any thread.
  void Kill();
  // Kill() when needed, then removes the profile directory.
  void End();
  // Notes the sockets the office listens on (its pipes, which it makes in the system's
  // temporary folder and removes only when it ends by itself), so that End can remove them
  // after a kill. Called once the office accepts.
  void NoteSockets();
  // The exit status once it has ended (as waitpid reports it), -1 before.
  int ExitStatus() const { return status_; }
  // The processor time the office has used so far, in clock ticks; -1 when it does not run or
  // cannot be read. Safe from any thread.
  long long CpuTime() const;
  // The same for any process of ours, such as an office found running.
  static long long CpuTimeOf(int pid);

 private:
  void Spawn();

  std::atomic<pid_t> pid_{-1};  // read by Kill from a watchdog thread
  std::string program_dir_;
  std::string pipe_name_;
  int status_ = -1;
  std::string profile_dir_;
  std::vector<std::string> sockets_;  // the paths of the office's listening sockets
};

// "file://" + the percent-encoded bytes of an absolute path.
std::string FileUrl(const std::string &absolute_path);

}  // namespace qv::office

#endif  // QV_CONVERT_OFFICE_OFFICE_PROCESS_H
