// Entry names: code-page conversion and the path checks that keep every write inside the
// destination (the patterns that select entries: name_pattern.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace unzeng {

// Code page 437 bytes to UTF-8 (bytes below 0x80 stay as they are).
std::string Cp437ToUtf8(std::string_view raw);

// The name as the engine uses it: UTF-8-flagged names and the Unicode path extra as they are,
// names from MS-DOS and OS/2 hosts, and from NTFS hosts of format version 5.0, converted from
// the OEM code page (host_text.h), other NTFS names from the host's ANSI code page, the rest as
// stored: the same names the component shows.
std::string DecodeName(std::string_view raw, uint16_t flags, uint8_t host, uint8_t made_by_version);

// Splits name into path components at "/" and "\", dropping empty and "." components. Returns
// false for a name that must not be written: absolute, a drive letter, a ".." component, a NUL
// byte, or nothing left to name.
bool SplitSafePath(std::string_view name, std::vector<std::string_view> &parts);
// True when a relative name has no component but "." (such as "./", which archivers write for
// the folder they were run in): it names the destination itself.
bool NamesTheTop(std::string_view name);

// True when a link stored at depth `depth` (number of directories between the destination and
// the link) with this target resolves inside the destination.
bool LinkTargetInside(std::string_view target, size_t depth);

}  // namespace unzeng
