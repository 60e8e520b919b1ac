// File names of the parts of a multi-part archive: the three-digit part number, the two naming
// styles (name001.zip ... and name.z01 ... name.zip) and the number a found part file carries.
// Pure string functions; the directory search itself lives with the part finder.
#ifndef QV_ZIP_ARCHIVE_PART_NAMES_H
#define QV_ZIP_ARCHIVE_PART_NAMES_H

#include <string>
#include <string_view>

namespace qv::zip {

// The part number n (1-based) as three digits: the second to fourth characters of n + 1000.
std::string ThreeDigitNumber(int n);

// The extension of a file name including its dot ("" when none): the text from the last "."
// that comes after the last "\", "/" or ":".
std::string FileExtension(std::string_view name);

// Rewrites name into the name of the part with 0-based number disk of a set whose last part is
// last_disk. compatible selects name.z01 style; otherwise the number goes before the extension,
// after first dropping three characters before the extension when strip is set.
std::string PartFileName(std::string_view name, bool strip, int disk, int last_disk,
                         bool compatible);

// The number a directory-search match carries, 0 when none: compatible style takes the
// extension from its third character on (".zip" counts as 99999); numbered style the three
// characters before the last four.
int PartNumberOfMatch(std::string_view file_name, bool compatible);

// The search pattern for the parts next to base (base = the archive name without extension,
// directory part dropped): base + ".z??*" or base + "???.zip".
std::string PartSearchPattern(std::string_view base, bool compatible);

// Matches a bare file name against a pattern in which "?" is one character and "*" any run,
// ignoring the case of ASCII letters as the archive's home platform does.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Decimal value of text, or fallback when text is not an optionally signed decimal number.
int DecimalOr(std::string_view text, int fallback);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_PART_NAMES_H
