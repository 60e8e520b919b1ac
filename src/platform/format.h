// The platform's format function: printf-like specifiers over a list of integer and string
// arguments, raising EConvertError when a specifier does not fit its argument.
#ifndef QV_PLATFORM_FORMAT_H
#define QV_PLATFORM_FORMAT_H

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qv::platform {

// One argument of Format: a signed 64-bit integer or a byte string (owned copy).
class FormatArg {
 public:
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                                    !std::is_same_v<T, char>>>
  FormatArg(T value) : is_string_(false), integer_(static_cast<int64_t>(value)) {}  // NOLINT
  FormatArg(const char *text) : is_string_(true), text_(text == nullptr ? "" : text) {}  // NOLINT
  FormatArg(std::string text) : is_string_(true), text_(std::move(text)) {}  // NOLINT
  FormatArg(std::string_view text) : is_string_(true), text_(text) {}  // NOLINT

  bool IsString() const { return is_string_; }
  int64_t Integer() const { return integer_; }
  const std::string &Text() const { return text_; }

 private:
  bool is_string_;
  int64_t integer_ = 0;
  std::string text_;
};

// Formats `format` with `args`, taken in order. A specifier is
//   "%" [index ":"] ["-"] [width] ["." precision] type
// where width and precision may be "*" (taken from the next integer argument) and type is one
// of d (signed decimal; the precision is the minimum number of digits), u (unsigned decimal),
// x (upper-case hexadecimal; precision as for d) or s (string; the precision is the maximum
// number of bytes); "%%" is a literal percent sign. Types are case-insensitive. Arguments left
// over are ignored, so a text without specifiers comes back unchanged whatever the arguments.
// Raises EConvertError for a missing argument, an argument of the wrong kind, an unknown type
// or a specifier cut off at the end of the text. Never reads outside `format`.
std::string Format(std::string_view format, std::span<const FormatArg> args);
inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace qv::platform

#endif  // QV_PLATFORM_FORMAT_H
