// Text metrics of the dialog font and the screen size. Every character measures the same
// width, so layouts are reproducible on every machine.
#ifndef QV_PLATFORM_TEXT_METRICS_H
#define QV_PLATFORM_TEXT_METRICS_H

#include <memory>
#include <string_view>

namespace qv::platform {

constexpr int kCharWidth = 7;    // pixels per character
constexpr int kTextHeight = 16;  // pixels per line
constexpr int kTabColumns = 8;   // tab stops every 8 characters
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// The frame a dialog-style window adds around its client area.
constexpr int kDialogFrameWidth = 3;     // on each side
constexpr int kDialogCaptionHeight = 19; // above the client area

struct TextExtent {
  int width = 0;
  int height = 0;
};

// The extent of `text` on one line. Characters are the ANSI code page's units; with `prefix`,
// "&" marks the next character as the access key and is not drawn ("&&" draws one "&").
TextExtent MeasureLine(std::string_view text, bool prefix = true);

// The extent of `text` broken into lines: at each line break (CR, LF or CR LF) and, to fit
// `max_width`, at blanks; a word wider than `max_width` stays whole and widens the result.
// Tabs advance to the next tab stop. Blanks at a break are not counted. The width is that of
// the widest line, the height the number of lines times kTextHeight. Runs in linear time.
TextExtent MeasureWrapped(std::string_view text, int max_width, bool prefix = true);

// The metrics a dialog form is laid out with: its fonts, the screen and the window frame.
class DialogMetrics {
 public:
  virtual ~DialogMetrics() = default;
  // The extent of `text` on one line in the font a form's canvas has before the form gives it
  // its own font (no access-key prefixes).
  virtual TextExtent MeasureSample(std::string_view text) const = 0;
  // In the form's font: `text` on one line, "&" marking the access key.
  virtual TextExtent MeasureLine(std::string_view text) const = 0;
  // In the form's font: `text` broken at blanks to fit `max_width`, tabs expanded, "&" marking
  // the access key. `text` may end in its terminating zero, which counts as one character.
  virtual TextExtent MeasureWrapped(std::string_view text, int max_width) const = 0;
  virtual TextExtent ScreenSize() const = 0;
  // The outer size of a dialog-style window whose client area is `client`.
  virtual TextExtent WindowSize(TextExtent client) const = 0;
};

// The fixed-pitch metrics above: kCharWidth x kTextHeight characters, a kScreenWidth x
// kScreenHeight screen, the kDialogFrameWidth / kDialogCaptionHeight frame. Lives for the process.
const DialogMetrics &FixedPitchDialogMetrics();

// The system's: the fixed-pitch metrics on POSIX; on Win32 the system's message font (the
// form's font), the default GUI font (the canvas's before the form's), the primary screen and
// the frame of the dialog window the presenter builds. Measures with a screen-compatible
// device context of its own; use it on one thread.
std::unique_ptr<DialogMetrics> OpenSystemDialogMetrics();

}  // namespace qv::platform

#endif  // QV_PLATFORM_TEXT_METRICS_H
