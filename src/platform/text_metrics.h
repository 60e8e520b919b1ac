// Text metrics of the dialog font and the screen size. Every character measures the same
// width, so layouts are reproducible on every machine.
#ifndef QV_PLATFORM_TEXT_METRICS_H
#define QV_PLATFORM_TEXT_METRICS_H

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

}  // namespace qv::platform

#endif  // QV_PLATFORM_TEXT_METRICS_H
