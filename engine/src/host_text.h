// The code pages of the texts that cross the engine's edges. Inside, every name is UTF-8. The
// host's texts (specs, the names posted to it and the names it answers with) are in its ANSI
// code page, and a name stored without the UTF-8 flag by an MS-DOS, OS/2 or NTFS host is in the
// OEM code page: UTF-8 and code page 437 on POSIX, the system's own code pages on Windows.
#pragma once

#include <string>
#include <string_view>

namespace unzeng {

std::string OemToUtf8(std::string_view oem);
std::string HostToUtf8(std::string_view host);
// A character the host's code page lacks becomes "?", never a look-alike (which could be a
// path delimiter or a dot).
std::string Utf8ToHost(std::string_view utf8);

}  // namespace unzeng
