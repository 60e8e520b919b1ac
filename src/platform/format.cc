// The format function: a small specifier parser over an argument list. Everything is checked
// against the argument kinds, so a catalogue text with a wrong specifier raises instead of
// reading a stray argument.
#include "platform/format.h"

#include <algorithm>
#include <limits>

#include "platform/exceptions.h"

namespace qv::platform {
namespace {

// Width and precision beyond this are refused rather than allocated.
constexpr int kMaxFieldWidth = 1 << 20;

// Expands one format text in a single pass from left to right. Run copies literal text up to each
// '%' and hands over to Specifier, which parses the optional parts, has Convert turn the argument
// into text and Pad append it to out_. The parsing steps share the cursors pos_ and next_arg_,
// each going on where the last one stopped, so their order matters. An object serves one Run,
// which moves out_ away.
class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args) : format_(format), args_(args) {}

  std::string Run() {
    out_.reserve(format_.size());
    while (pos_ < format_.size()) {
      size_t next = format_.find('%', pos_);
      if (next == std::string_view::npos) next = format_.size();
      out_.append(format_.substr(pos_, next - pos_));
      pos_ = next;
      if (pos_ < format_.size()) Specifier();
    }
    return std::move(out_);
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
  }

  // This bounds check also covers an index prefix that points past the list.
  const FormatArg &NextArg() {
    if (next_arg_ >= args_.size())
      throw EConvertError("No argument for format '" + std::string(format_) + "'");
    return args_[next_arg_++];
  }

  bool AtDigit() const { return pos_ < format_.size() && format_[pos_] >= '0' && format_[pos_] <= '9'; }

  // A number or "*"; -1 when neither is present.
  int Number() {
    if (pos_ < format_.size() && format_[pos_] == '*') {
      ++pos_;
      const FormatArg &arg = NextArg();
      if (arg.IsString()) Invalid();
      // A negative argument becomes 0, so it neither left-aligns the field nor counts as absent.
      return static_cast<int>(std::clamp<int64_t>(arg.Integer(), 0, kMaxFieldWidth));
    }
    if (!AtDigit()) return -1;
    int64_t value = 0;
    while (AtDigit()) {
      value = value * 10 + (format_[pos_++] - '0');
      // Checked after every digit, so a long run of digits is refused before value can overflow.
      if (value > kMaxFieldWidth) Invalid();
    }
    return static_cast<int>(value);
  }

  void Specifier() {
    ++pos_;  // the '%'
    if (pos_ < format_.size() && format_[pos_] == '%') {
      out_ += '%';
      ++pos_;
      return;
    }
    // An index prefix: digits followed by ':' (looked ahead, so that a width is not taken).
    size_t digits_end = pos_;
    while (digits_end < format_.size() && format_[digits_end] >= '0' && format_[digits_end] <= '9')
      ++digits_end;
    if (digits_end > pos_ && digits_end < format_.size() && format_[digits_end] == ':') {
      // Later specifiers go on from here: in "%1:s %s" the second one takes argument 2, counting
      // from 0.
      next_arg_ = static_cast<size_t>(Number());
      ++pos_;
    }
    bool left = false;
    if (pos_ < format_.size() && format_[pos_] == '-') {
      left = true;
      ++pos_;
    }
    int width = Number();
    int precision = -1;
    if (pos_ < format_.size() && format_[pos_] == '.') {
      ++pos_;
      // A bare "." means precision 0, which empties a string but adds no zeros to a number; -1
      // means none was given.
      precision = std::max(Number(), 0);
    }
    if (pos_ >= format_.size()) Invalid();
    char type = format_[pos_++];
    // Any "*" arguments are taken by now, so the value follows them: "%*.*d" with 6, 3 and 42
    // converts to "042", then gets three spaces in front.
    std::string field = Convert(type, precision);
    Pad(field, width, left);
  }

  std::string Convert(char type, int precision) {
    const FormatArg &arg = NextArg();
    switch (type | 0x20) {  // lower case
      case 'd':
        if (arg.IsString()) Invalid();
        return Digits(arg.Integer(), 10, precision);
      case 'u': {
        if (arg.IsString()) Invalid();
        int64_t v = arg.Integer();
        // A negative 32-bit value is shown as the unsigned 32-bit number it is.
        uint64_t u = v < 0 && v >= std::numeric_limits<int32_t>::min()
                         ? static_cast<uint32_t>(static_cast<int32_t>(v))
                         : static_cast<uint64_t>(v);
        return Unsigned(u, 10, precision);
      }
      case 'x':
        if (arg.IsString()) Invalid();
        return Digits(arg.Integer(), 16, precision);
      case 's': {
        if (!arg.IsString()) Invalid();
        const std::string &s = arg.Text();
        if (precision >= 0 && static_cast<size_t>(precision) < s.size()) return s.substr(0, precision);
        return s;
      }
      default:
        Invalid();
    }
  }

  static std::string Unsigned(uint64_t value, unsigned base, int precision) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // Digits come out lowest first, and the loop runs once even for 0. Zeros are appended before
    // the reversal to end up in front: 7 with precision 3 goes "7", "700", "007".
    do {
      digits += kDigits[value % base];
      value /= base;
    } while (value != 0);
    if (precision > 0 && digits.size() < static_cast<size_t>(precision))
      digits.append(static_cast<size_t>(precision) - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

  static std::string Digits(int64_t value, unsigned base, int precision) {
    if (value >= 0 || base == 16) {
      // Hexadecimal shows the two's complement of a negative 32-bit value, as the platform does.
      uint64_t u = value < 0 && value >= std::numeric_limits<int32_t>::min()
                       ? static_cast<uint32_t>(static_cast<int32_t>(value))
                       : static_cast<uint64_t>(value);
      return Unsigned(u, base, precision);
    }
    // Negating the lowest 64-bit value directly would overflow, so 1 is added first: -5 gives 4,
    // then 5. The sign is not counted in the precision: -5 with precision 3 is "-005".
    uint64_t magnitude = static_cast<uint64_t>(-(value + 1)) + 1;
    return "-" + Unsigned(magnitude, base, precision);
  }

  void Pad(const std::string &field, int width, bool left) {
    // A field longer than the width is kept whole, and a width of -1 (none given) adds nothing.
    size_t fill = width > 0 && static_cast<size_t>(width) > field.size() ? width - field.size() : 0;
    if (!left) out_.append(fill, ' ');
    out_ += field;
    if (left) out_.append(fill, ' ');
  }

  std::string_view format_;
  std::span<const FormatArg> args_;
  size_t pos_ = 0;
  size_t next_arg_ = 0;
  std::string out_;
};

}  // namespace

std::string Format(std::string_view format, std::span<const FormatArg> args) {
  return Formatter(format, args).Run();
}

}  // namespace qv::platform
