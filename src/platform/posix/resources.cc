// Resources and locale names on POSIX.
#include "platform/resources.h"

namespace qv::platform {
namespace {

// Finds a language's native name by the primary part of its identifier, scanning a small fixed
// table; the executable's resource list is always empty.
struct LanguageName {
  uint16_t primary;
  // UTF-8 bytes. A literal is split where the next letter would otherwise be read as part of the
  // hex escape.
  const char *name;
};

// Primary language identifiers and their native names.
constexpr LanguageName kLanguages[] = {
    {0x04, "\xe4\xb8\xad\xe6\x96\x87"},  // Chinese
    {0x05, "\xc4\x8d" "e\xc5\xa1tina"},     // Czech
    {0x06, "dansk"},
    {0x07, "Deutsch"},
    {0x08, "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},  // Greek
    {0x09, "English"},
    {0x0A, "espa\xc3\xb1ol"},
    {0x0B, "suomi"},
    {0x0C, "fran\xc3\xa7" "ais"},
    {0x0E, "magyar"},
    {0x10, "italiano"},
    {0x11, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},  // Japanese
    {0x13, "Nederlands"},
    {0x14, "norsk"},
    {0x15, "polski"},
    {0x16, "portugu\xc3\xaas"},
    {0x19, "\xd1\x80\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},  // Russian
    {0x1D, "svenska"},
    {0x1F, "T\xc3\xbcrk\xc3\xa7" "e"},
};

// Keeps the low ten bits and drops the sublanguage above them: 0x0407 and 0x0807 both become 0x07,
// "Deutsch".
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;

}  // namespace

std::vector<Resource> ExecutableResources(int) { return {}; }

std::string NativeLanguageName(uint16_t language_id) {
  uint16_t primary = language_id & kPrimaryLanguageMask;
  for (const LanguageName &l : kLanguages)
    if (l.primary == primary) return l.name;
  // A primary language not in the table, such as 0x12, gives an empty string.
  return {};
}

}  // namespace qv::platform
