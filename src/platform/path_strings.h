// Path strings in the ANSI code page: delimiters ("\" and "/") are found by character unit, so
// the trail byte of a double-byte character is never taken for one. Pure string operations; the
// disk is never touched.
#ifndef QV_PLATFORM_PATH_STRINGS_H
#define QV_PLATFORM_PATH_STRINGS_H

#include <string>
#include <string_view>

namespace qv::platform {

inline bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

// Whether the last character of `path` is "\" or "/", by character unit: a double-byte
// character whose trail byte is 5C is no delimiter.
bool EndsWithDelimiter(std::string_view path);
// Position of the last "\" or "/" of `path`, or of the first one at or after `from`, by
// character unit; npos when there is none.
size_t LastPathDelimiter(std::string_view path);
size_t NextPathDelimiter(std::string_view path, size_t from);

// Gives `path` a trailing delimiter (wanted) or removes the one it has (not wanted). An empty
// path gives "\" when wanted. The delimiter appended is the last one the path uses ("\" when it
// has none), so a path written with slashes gets a slash. A path whose last character is a
// double-byte character does not end with a delimiter, whatever its trail byte is.
std::string SetTrailingDelimiter(std::string_view path, bool wanted);

// Every "/" turned into "\" (to_slash false) or every "\" into "/" (to_slash true), skipping
// double-byte characters as units.
std::string ConvertSlashes(std::string_view path, bool to_slash);

// dir and name with exactly one "\" between them, as the system joins them: nothing is added
// after an empty dir or a dir that ends with ":", or before an empty name; only backslashes
// count.
std::string JoinPath(std::string_view dir, std::string_view name);

// Everything up to and including the last delimiter or ":", or empty.
std::string ExtractFilePath(std::string_view path);
// What follows the last delimiter or ":".
std::string ExtractFileName(std::string_view path);
// The path with the part after the last "." of its file name replaced by `extension` (which
// brings its own dot), or with `extension` appended when the file name has no dot.
std::string ChangeFileExt(std::string_view path, std::string_view extension);

}  // namespace qv::platform

#endif  // QV_PLATFORM_PATH_STRINGS_H
