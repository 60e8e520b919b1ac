// Fuzz target: the ANSI (UTF-8) and wide-string conversion every Html path goes through. Any
// bytes convert without a crash; the wide text never holds an unpaired surrogate; converting
// back and forth again changes nothing; valid UTF-8 comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/automation.h"

namespace am = qv::platform::automation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string ansi(reinterpret_cast<const char *>(data), size);
  am::WideString wide = am::AnsiToWide(ansi);
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) std::abort();
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      std::abort();
    }
  }
  std::string back = am::WideToAnsi(wide);
  if (am::AnsiToWide(back) != wide) std::abort();
  bool valid = wide.find(u'\uFFFD') == am::WideString::npos;
  if (valid && back != ansi) std::abort();
  // Arbitrary 16-bit units (lone surrogates included) survive the way back too.
  am::WideString units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::string units_ansi = am::WideToAnsi(units);
  if (am::WideToAnsi(am::AnsiToWide(units_ansi)) != units_ansi) std::abort();
  return 0;
}
