// The platform's process-wide user-interface state that has no effect on POSIX but stays
// observable: the error mode, the screen cursor and the window-message pump.
#ifndef QV_PLATFORM_SYSTEM_STATE_H
#define QV_PLATFORM_SYSTEM_STATE_H

#include <cstdint>

namespace qv::platform {

// Error-mode flag: the system shows no critical-error dialog (a drive without a disk, say).
constexpr unsigned kSemFailCriticalErrors = 0x0001;

// Sets the process's error mode and returns the previous one.
unsigned SetErrorMode(unsigned mode);
unsigned ErrorMode();

// Sets an error mode for a scope and restores the previous one when it ends.
class ScopedErrorMode {
 public:
  explicit ScopedErrorMode(unsigned mode) : previous_(SetErrorMode(mode)) {}
  ~ScopedErrorMode() { SetErrorMode(previous_); }
  ScopedErrorMode(const ScopedErrorMode &) = delete;
  ScopedErrorMode &operator=(const ScopedErrorMode &) = delete;

 private:
  unsigned previous_;
};

// Screen cursors, by the platform's cursor numbers.
constexpr int16_t kCursorDefault = 0;
constexpr int16_t kCursorHourGlass = -11;

// The cursor the screen would show; process-wide.
int16_t ScreenCursor();
void SetScreenCursor(int16_t cursor);

// One pass of the calling thread's window-message pump: there are no windows on POSIX, so it
// only counts the passes.
void ProcessMessages();
uint64_t MessagePumpPasses();

}  // namespace qv::platform

#endif  // QV_PLATFORM_SYSTEM_STATE_H
