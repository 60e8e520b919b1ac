// The format function: every specifier form the catalogue and its callers use, the mismatch
// errors, and texts that are empty, huge or not UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace qv::platform {
namespace {

// Runs Format over tables of format strings and argument lists, comparing the text or expecting
// EConvertError. Both tables share this struct, and the error rows leave the expected text null
// because no result is ever compared. A last test passes large and non-UTF-8 texts through, both
// as format and as argument.
struct Case {
  const char *format;
  std::vector<FormatArg> args;
  const char *expected;
};

TEST(FormatTest, SpecifiersGiveThePlatformsText) {
  // Precision pads with zeros after the sign, so "%.3d" turns -7 into "-007", while a width pads
  // with blanks. "%u" shows -1 as a 32-bit value, yet "%d" keeps all 64 bits. "%*d" takes its
  // width from the list: {4, 7} prints 7 in four columns. Surplus arguments are ignored.
  const Case cases[] = {
      {"Index (%d) outside range 1..%d", {5, 3}, "Index (5) outside range 1..3"},
      {"Failed to load %s", {"x.dll"}, "Failed to load x.dll"},
      {"Please insert disk volume %.1d of %.1d", {1, 3}, "Please insert disk volume 1 of 3"},
      {"%.1d", {0}, "0"},
      {"%.3d|%5d|%-5d|", {-7, 42, 42}, "-007|   42|42   |"},
      {"%x %.4X", {255, 10}, "FF 000A"},
      {"%u", {-1}, "4294967295"},
      {"%d", {INT64_MIN}, "-9223372036854775808"},
      {"%.2s|%6s", {"abcdef", "ab"}, "ab|    ab"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%*d", {4, 7}, "   7"},
      {"100%%", {}, "100%"},
      {"no specifier", {1, "extra"}, "no specifier"},
      {"", {}, ""},
      {"id = %d %s", {10114, "\nx"}, "id = 10114 \nx"},
  };
  for (const Case &c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, MismatchesRaiseConvertError) {
  // Too few arguments raise the error, unlike too many.
  const Case cases[] = {
      {"%d", {"text"}, nullptr}, {"%s", {5}, nullptr},   {"%d %d", {1}, nullptr},
      {"%s", {}, nullptr},       {"abc %", {1}, nullptr}, {"%q", {1}, nullptr},
      {"%.", {1}, nullptr},      {"%99999999d", {1}, nullptr},
  };
  for (const Case &c : cases) EXPECT_THROW(Format(c.format, c.args), EConvertError) << c.format;
  try {
    Format("%d", {"x"});
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_NE(e.Message().find("%d"), std::string::npos);
  }
}

TEST(FormatTest, LongAndNonUtf8TextsPassUnchanged) {
  std::string big(1 << 20, 'x');
  big[1000] = '\xff';
  // A zero byte would end a C string, so equality here shows that the full length is carried.
  big[2000] = '\0';
  EXPECT_EQ(Format(big, {}), big);
  EXPECT_EQ(Format("[%s]", {big}), "[" + big + "]");
  EXPECT_EQ(Format("\x81\\%s", {"\xfe"}), "\x81\\\xfe");
}

}  // namespace
}  // namespace qv::platform
