// Fixed-pitch text measurement: a greedy word wrap over character units.
#include "platform/text_metrics.h"

#include <algorithm>

#include "platform/codepage.h"

namespace qv::platform {
namespace {

// Walks one paragraph (no line breaks in it) and counts its wrapped lines and widest line.
class Wrapper {
 public:
  // A width below one character, such as 5 / 7 = 0, or a negative one counts as one column, which
  // puts each word on a line of its own.
  Wrapper(int max_columns, bool prefix) : max_columns_(std::max(max_columns, 1)), prefix_(prefix) {}

  // Every call ends at least one line, so an empty paragraph still adds its height.
  void Paragraph(std::string_view text) {
    // Columns of the line so far (up to its last word), blanks pending after it, and the word
    // being read.
    long line = 0, blanks = 0, word = 0;
    bool line_has_word = false;
    auto flush_word = [&] {
      if (word == 0) return;
      // With 10 columns, "hello world" needs 5 + 1 + 5 = 11, so the line ends at 5 and "world"
      // starts the next; the blank between them is dropped. The first word of a line skips this
      // test, which keeps an overlong word whole.
      if (line_has_word && line + blanks + word > max_columns_) {
        EndLine(line);
        line = word;
      } else {
        line += blanks + word;
      }
      line_has_word = true;
      blanks = 0;
      word = 0;
    };
    for (size_t pos = 0; pos < text.size();) {
      size_t n = CharUnitLength(text, pos);
      char c = text[pos];
      pos += n;
      if (n == 1 && c == ' ') {
        flush_word();
        ++blanks;
      } else if (n == 1 && c == '\t') {
        flush_word();
        // The word is flushed first because it may wrap and so move the tab's column. After "ab"
        // the tab adds 8 - 2 % 8 = 6 blanks.
        long at = line + blanks;
        blanks += kTabColumns - at % kTabColumns;
      } else if (n == 1 && c == '&' && prefix_) {
        if (pos < text.size() && text[pos] == '&') {
          ++pos;
          ++word;
        }
      } else {
        ++word;
      }
    }
    // The last word has no blank after it to flush it. Blanks still pending here are left out of
    // the width.
    flush_word();
    EndLine(line);
  }

  TextExtent Extent() const {
    // The cap applies before the narrowing to int.
    return {static_cast<int>(std::min<long>(widest_ * kCharWidth, 1L << 30)),
            static_cast<int>(std::min<long>(lines_ * kTextHeight, 1L << 30))};
  }

 private:
  void EndLine(long columns) {
    widest_ = std::max(widest_, columns);
    ++lines_;
  }

  long max_columns_;
  bool prefix_;
  long widest_ = 0;
  long lines_ = 0;
};

}  // namespace

TextExtent MeasureLine(std::string_view text, bool prefix) {
  long columns = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t n = CharUnitLength(text, pos);
    if (n == 1 && text[pos] == '&' && prefix) {
      pos += 1;
      if (pos < text.size() && text[pos] == '&') {
        ++columns;
        ++pos;
      }
      continue;
    }
    if (n == 1 && text[pos] == '\t') {
      // A tab already on a stop moves a full 8 columns: 8 - 8 % 8.
      columns += kTabColumns - columns % kTabColumns;
    } else {
      ++columns;
    }
    pos += n;
  }
  return {static_cast<int>(std::min<long>(columns * kCharWidth, 1L << 30)), kTextHeight};
}

TextExtent MeasureWrapped(std::string_view text, int max_width, bool prefix) {
  Wrapper wrapper(max_width / kCharWidth, prefix);
  size_t start = 0;
  // Runs one step past the end so that the last paragraph is measured too. Empty text gives one
  // line, "a\n" two.
  for (size_t pos = 0; pos <= text.size(); ++pos) {
    if (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') continue;
    wrapper.Paragraph(text.substr(start, pos - start));
    // Skips the LF of a CR LF pair, which would otherwise count as a second break.
    if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') ++pos;
    start = pos + 1;
  }
  return wrapper.Extent();
}

namespace {

class FixedPitch final : public DialogMetrics {
 public:
  // The qualified name is needed: the member functions hide the free ones.
  TextExtent MeasureSample(std::string_view text) const override { return platform::MeasureLine(text, false); }
  TextExtent MeasureLine(std::string_view text) const override { return platform::MeasureLine(text); }
  TextExtent MeasureWrapped(std::string_view text, int max_width) const override {
    return platform::MeasureWrapped(text, max_width);
  }
  TextExtent ScreenSize() const override { return {kScreenWidth, kScreenHeight}; }
  TextExtent WindowSize(TextExtent client) const override {
    // A client area of 100 x 50 gives 106 x 75.
    return {client.width + 2 * kDialogFrameWidth, client.height + kDialogCaptionHeight + 2 * kDialogFrameWidth};
  }
};

}  // namespace

const DialogMetrics &FixedPitchDialogMetrics() {
  static const FixedPitch metrics;
  return metrics;
}

}  // namespace qv::platform
