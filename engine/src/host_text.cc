// POSIX: the host speaks UTF-8; the OEM code page is 437.
#include "host_text.h"

#include "names.h"

namespace unzeng {

std::string OemToUtf8(std::string_view oem) { return Cp437ToUtf8(oem); }
std::string HostToUtf8(std::string_view host) { return std::string(host); }
std::string Utf8ToHost(std::string_view utf8) { return std::string(utf8); }

}  // namespace unzeng
