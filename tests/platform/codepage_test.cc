// Code pages: the OEM table both ways and the character units the path scanners rely on.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace qv::platform {
namespace {

TEST(CodePageTest, OemToAnsiTurnsEveryByteIntoItsCharacter) {
  EXPECT_EQ(OemToAnsi("abc\x80\x9b\xe1\xff"), "abc\xc3\x87\xc2\xa2\xc3\x9f\xc2\xa0");
  EXPECT_EQ(OemToAnsi("\xb0\xdb"), "\xe2\x96\x91\xe2\x96\x88");  // shade and full block
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string ansi = OemToAnsi(all);
  EXPECT_EQ(ansi.size(), 128u + 2 * 66u + 3 * 62u);
  EXPECT_EQ(OemToAnsi("\xb0\xb1\xb2").size(), 9u);  // never cut, though longer than twice the input
  EXPECT_EQ(AnsiToOem(ansi), all);         // and the way back gives every byte again
}

TEST(CodePageTest, AnsiToOemMarksWhatTheCodePageLacks) {
  const std::pair<const char *, const char *> rows[] = {
      {"plain", "plain"},
      {"\xc3\xa9t\xc3\xa9", "\x82t\x82"},  // e acute is in the code page
      {"\xe2\x82\xac", "?"},                // the euro sign is not
      {"\xf0\x9f\x98\x80x", "?x"},          // one character outside the BMP gives one "?"
      {"\xff\xc3", "??"},                   // bytes that are no UTF-8 character
      {"\xc0\xaf", "??"},                   // an overlong form
  };
  for (const auto &[in, out] : rows) EXPECT_EQ(AnsiToOem(in), out) << in;
}

TEST(CodePageTest, CharacterUnitsPerCodePage) {
  struct Row {
    int code_page;
    std::string text;
    size_t pos, length;
  };
  const Row rows[] = {
      {kCodePageUtf8, "a", 0, 1},
      {kCodePageUtf8, "\xc3\xa9", 0, 2},
      {kCodePageUtf8, "\xe8\xa1\xa8", 0, 3},
      {kCodePageUtf8, "\xf0\x9f\x98\x80", 0, 4},
      {kCodePageUtf8, "\xe8\xa1", 0, 1},      // cut off at the end
      {kCodePageUtf8, "\xe8\\x", 0, 1},        // malformed: the backslash stays a delimiter
      {kCodePageUtf8, "\xed\xa0\x80", 0, 1},   // a surrogate
      {kCodePageShiftJis, "\x95\x5c", 0, 2},   // trail byte 5C is no delimiter
      {kCodePageShiftJis, "\x95", 0, 1},       // lead byte at the end
      {kCodePageShiftJis, "\xa0\x5c", 0, 1},   // A0 is no lead byte
      {kCodePageShiftJis, "\xe0\x40", 0, 2},
      {kCodePageShiftJis, "\xfd\x40", 0, 1},
      {1252, "\x95\x5c", 0, 1},
  };
  for (const Row &r : rows) {
    ScopedAnsiCodePage cp(r.code_page);
    EXPECT_EQ(CharUnitLength(r.text, r.pos), r.length) << r.code_page << " " << r.text;
  }
  ScopedAnsiCodePage cp(kCodePageShiftJis);
  EXPECT_TRUE(EndsWithMultiByte("dir\\\x95\x5c"));
  EXPECT_FALSE(EndsWithMultiByte("dir\\\x95\x5c\\"));
  EXPECT_EQ(CharUnitCount("a\x95\x5c" "b"), 3u);
}

}  // namespace
}  // namespace qv::platform
