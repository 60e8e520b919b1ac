// File names as automation strings through the ANSI code page, as the word processor takes them;
// the word processor checks the paths itself.
#include "convert/convert.h"

namespace qv::convert {

WideString FileNameToWide(std::string_view name) { return automation::AnsiToWide(name); }

std::string WideToFileName(std::u16string_view wide) { return automation::WideToAnsi(wide); }

void CheckExportPaths(const std::string &, const std::string &) {}

OutputOwner RememberOutputOwner(const std::string &) { return {}; }

void RestoreOutputOwner(const std::string &, const OutputOwner &) {}

}  // namespace qv::convert
