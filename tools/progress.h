// The progress bar of a long command on standard error: one line that fits the terminal (also
// after the window is resized), redrawn at most ten times a second, never drawn when the
// stream is no terminal.
#ifndef QV_TOOLS_PROGRESS_H
#define QV_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "terminal.h"

namespace qv::tools {

// Where the work stands. The name is the current item's, as it comes from outside: the bar
// escapes and shortens it.
struct ProgressState {
  std::uint64_t items_done = 0;
  std::uint64_t items_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::string name;
};

class ProgressBar {
 public:
  // Draws on fd when `enabled` and fd is a terminal. While a drawing bar lives, changes of the
  // terminal's size are watched (TerminalResizes; the width is read again at the next redraw).
  // One bar at a time, on the main thread.
  ProgressBar(int fd, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  bool Drawing() const { return enabled_; }
  // Records the state and redraws when the last drawing is at least 100 ms old.
  void Update(const ProgressState &state);
  // Clears the bar's line so that a message or a prompt starts on a clean line; the next
  // Update draws it again.
  void Clear();
  // Clears the line for good.
  void Finish();

  // The line drawn for `state` at `columns` (the terminal's width) after `elapsed` seconds:
  // never wider than columns - 1, so that the cursor never wraps.
  static std::string Line(const ProgressState &state, int columns, double elapsed);
  // "512 B", "1.5 KiB", "23.4 MiB", "1.2 GiB".
  static std::string HumanBytes(std::uint64_t bytes);

 private:
  int Columns() const { return columns_ > 0 ? columns_ : 80; }

  int fd_;
  bool enabled_;
  bool drawn_ = false;
  std::unique_ptr<TerminalResizes> resizes_;
  int columns_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace qv::tools

#endif  // QV_TOOLS_PROGRESS_H
