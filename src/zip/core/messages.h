// The zip component's texts: every text it shows or reports has a message number (10101 to
// 11602). A number is resolved through the process-wide message hook, then an optional
// per-language table, then the built-in catalogue.
#ifndef QV_ZIP_CORE_MESSAGES_H
#define QV_ZIP_CORE_MESSAGES_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace qv::zip {

using FormatArg = platform::FormatArg;

// The signature of the component's OnZipStr event without its Sender: the handler may set DefStr
// (which arrives empty) to the text for Ident. An empty std::function means "none".
using TZipStrHook = std::function<void(int32_t Ident, std::string &DefStr)>;

// A line break followed by "The message resource is probably not linked to the executable"
// (62 bytes); appended to the fallback texts of EZipError.
extern const std::string_view kMsgTableNotLinked;

// Installs `hook` (or none) as the process-wide message hook and returns the one installed
// before. Replacing the hook is safe against a lookup running on another thread: that lookup
// runs either the old or the new handler, never a half-replaced one.
TZipStrHook SetMessageHook(TZipStrHook hook);

// The built-in catalogue on its own: the text of `id`, or empty (always empty below 10000).
std::string CatalogueText(int32_t id);

// The hook, then the per-language table, then the catalogue; empty when none has a text.
// An exception raised by the hook passes to the caller.
std::string LookupMessage(int32_t id);
// LookupMessage, or `default_text` when that is empty.
std::string LookupMessageOr(int32_t id, std::string_view default_text);
// LookupMessage formatted with `args` (platform::Format); an empty text stays empty. Raises
// EConvertError when the text's specifiers do not fit the arguments.
std::string FormatMessageById(int32_t id, std::span<const FormatArg> args);
inline std::string FormatMessageById(int32_t id, std::initializer_list<FormatArg> args) {
  return FormatMessageById(id, std::span<const FormatArg>(args.begin(), args.size()));
}

// The number of distinct numbers in the built-in catalogue (165).
size_t CatalogueSize();
// Calls `visit` for every catalogue row, in ascending number order.
void ForEachCatalogueText(const std::function<void(int32_t id, std::string_view text)> &visit);

// The per-language table, consulted after the hook and before the catalogue. Installing an
// empty table removes it; with none installed, lookups go from the hook to the catalogue.
void InstallLanguageTable(std::map<int32_t, std::string> table);
// Parses a per-language table: one "number=text" a line; blank lines and lines starting with
// ";" or "#" are skipped; in the text "\n" stands for a line break and "\\" for a backslash.
// Raises EConvertError naming the line for a line that is not of that form.
std::map<int32_t, std::string> ParseLanguageTable(std::string_view contents);
// Reads and parses the file at `path` (system path syntax) and installs it. Raises EFOpenError
// when the file cannot be read, EConvertError as ParseLanguageTable; the installed table is left
// as it was on any failure.
void LoadLanguageTable(const std::string &path);

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_MESSAGES_H
