/*
 * Checks command-line parsing, help layout and terminal-text handling without running any command.
 * The parser tests feed argument lists through one sample command and compare either the resulting
 * invocation or the exact error text. The remaining tests call the help, escaping, shortening and
 * wrapping functions directly, mostly with expected strings worked out by hand. Widths are
 * measured in display columns rather than bytes, which matters for the wide characters used near
 * the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "options.h"
#include "terminal.h"

namespace qv::tools {

// The registry lives in main.cc; the parser's help reads it.
const std::map<std::string, Command> &Commands() {
  // Static because the function returns a reference, which must outlive the call.
  static const std::map<std::string, Command> none;
  return none;
}

namespace {

// Fills the handler slot of kSample; the tests below stop at the parse result or the help text.
int Run(const Invocation &) { return 0; }

// The options are picked for the cases below: a null value name makes a flag, a 0 in place of the
// letter leaves only the long spelling, and "overwrite" and "over-there" share the prefix that
// must be reported as ambiguous. The 1 is the least number of operands, so an empty command line
// is refused.
const Command kSample{"sample", "ARCHIVE [PATTERN...]", "Summary.", "Description.",
                      {{"dest", 'd', "DIR", "Where to."},
                       {"exclude", 'x', "PATTERN", "Leave out."},
                       {"overwrite", 'o', "POLICY", "When to replace."},
                       {"over-there", 0, nullptr, "A flag sharing a prefix."},
                       {"test", 't', nullptr, "Test."}},
                      1,
                      kAnyCount,
                      Run};

ParseResult Parse(std::vector<std::string> args) { return ParseCommandLine(kSample, args); }

// Each row gives the arguments, then the operands and the values expected for dest and exclude.
// Options may stand before, between or after operands, repeated values keep their order, and
// everything after "--" is an operand even if it looks like an option.
TEST(OptionParser, AcceptsTheUsualSpellings) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> operands, dest, exclude;
  } cases[] = {
      {{"a.zip", "-d", "out"}, {"a.zip"}, {"out"}, {}},
      {{"-dout", "a.zip"}, {"a.zip"}, {"out"}, {}},
      {{"--dest=out", "a.zip"}, {"a.zip"}, {"out"}, {}},
      {{"a.zip", "--dest", "out", "b*"}, {"a.zip", "b*"}, {"out"}, {}},
      {{"--de=out", "a.zip"}, {"a.zip"}, {"out"}, {}},  // a unique prefix
      {{"a.zip", "-x", "1", "--exclude=2", "-x3"}, {"a.zip"}, {}, {"1", "2", "3"}},
      {{"a.zip", "--", "-d", "--dest"}, {"a.zip", "-d", "--dest"}, {}, {}},
      {{"-tq", "a.zip"}, {"a.zip"}, {}, {}},
  };
  for (const Case &c : cases) {
    ParseResult r = Parse(c.args);
    // Asserts rather than expects, so the invocation is not examined after a failed parse; the
    // parser's error is printed instead.
    ASSERT_EQ(r.kind, ParseResult::kRun) << r.error;
    EXPECT_EQ(r.invocation.operands, c.operands);
    EXPECT_EQ(r.invocation.Values("dest"), c.dest);
    EXPECT_EQ(r.invocation.Values("exclude"), c.exclude);
  }
  // The table compares only operands and two valued options, so the flags inside the cluster "-tq"
  // are checked here.
  ParseResult clustered = Parse({"-tq", "a.zip"});
  EXPECT_TRUE(clustered.invocation.Has("test"));
  EXPECT_TRUE(clustered.invocation.Quiet());
  EXPECT_EQ(Parse({"-vv", "a"}).invocation.verbosity, 2);
}

// Messages are compared in full, including how they quote the user's text: control bytes must come
// back as visible escapes. For the two bytes C2 9B after a single dash, the message names only the
// first, as short options are taken byte by byte.
TEST(OptionParser, RefusesBadCommandLinesInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"a.zip", "--frob"}, "unknown option '--frob'"},
      {{"a.zip", "-k"}, "unknown option '-k'"},
      {{"a.zip", "-d"}, "option '-d' needs a value (DIR)"},
      {{"a.zip", "--dest"}, "option '--dest' needs a value (DIR)"},
      {{"a.zip", "--test=yes"}, "option '--test' takes no value"},
      {{"a.zip", "--over"}, "ambiguous option '--over'"},
      {{}, "missing operand"},
      {{"-q", "-v", "a.zip"}, "-q and -v cannot go together"},
      {{"a.zip", "--fr\x1b[2Job"}, "unknown option '--fr\\x1b[2Job'"},
      {{"a.zip", "-\x1b"}, "unknown option '-\\x1b'"},
      {{"a.zip", "-\xc2\x9b"}, "unknown option '-\\xc2'"},
  };
  for (const Case &c : cases) {
    ParseResult r = Parse(c.args);
    EXPECT_EQ(r.kind, ParseResult::kUsageError) << c.message;
    EXPECT_EQ(r.error, c.message);
  }
  // Help and version win over a missing operand; the parser starts afresh each time.
  EXPECT_EQ(Parse({"--help"}).kind, ParseResult::kHelp);
  EXPECT_EQ(Parse({"--version"}).kind, ParseResult::kVersion);
  EXPECT_EQ(Parse({"a.zip"}).kind, ParseResult::kRun);
}

TEST(OptionParser, HelpListsEveryOptionWithinTheWidth) {
  for (int width : {40, 50, 80, 120}) {
    std::string help = CommandHelp(kSample, width);
    // Searching for the name and its value together, as in "--dest DIR", also proves that the help
    // never breaks a line between them.
    for (const char *name : {"--dest DIR", "--exclude PATTERN", "--overwrite POLICY", "--over-there", "--test",
                             "--quiet", "--verbose", "--help", "--version"})
      EXPECT_NE(help.find(name), std::string::npos) << name;
    size_t start = 0;
    // Measures each line without its newline: for "ab\ncd\n" the ranges are 0 to 2 and 3 to 5.
    // Text after a final newline would not be measured.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(DisplayColumns(std::string_view(help).substr(start, end - start)), static_cast<size_t>(width))
          << help.substr(start, end - start);
  }
}

// Each row holds the input, then the results of Escaped and EscapedMessage. The two differ only
// for newline, tab and backslash, which the message form leaves alone. Valid UTF-8 text passes
// through, while malformed bytes and control characters are escaped byte by byte. The C1 literal
// is split in two because the digit 2 would otherwise be read as part of the hex escape.
TEST(TerminalText, EscapesWhatCouldDriveTheTerminal) {
  struct Case {
    std::string in, line, message;
  } cases[] = {
      {"plain/name.txt", "plain/name.txt", "plain/name.txt"},
      {"a\nb\tc", "a\\nb\\tc", "a\nb\tc"},
      {"\x1b[31mred", "\\x1b[31mred", "\\x1b[31mred"},
      {"back\\slash", "back\\\\slash", "back\\slash"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"bad\xff\xc3", "bad\\xff\\xc3", "bad\\xff\\xc3"},
      {"c1\xc2\x9b" "2J", "c1\\xc2\\x9b2J", "c1\\xc2\\x9b2J"},  // CSI as a C1 control
      {"del\x7f\r", "del\\x7f\\r", "del\\x7f\\r"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Escaped(c.in), c.line);
    EXPECT_EQ(EscapedMessage(c.in), c.message);
  }
}

TEST(TerminalText, ShortensAndWrapsByColumns) {
  EXPECT_EQ(ShortenMiddle("short", 10), "short");
  // Nine columns hold three dots plus three characters from each end.
  EXPECT_EQ(ShortenMiddle("abcdefghijkl", 9), "abc...jkl");
  std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac";  // five wide characters
  EXPECT_EQ(DisplayColumns(wide), 10u);
  // Only an upper bound is checked, since a character two columns wide cannot be cut in half to
  // fill the limit.
  EXPECT_LE(DisplayColumns(ShortenMiddle(wide, 7)), 7u);
  // A limit too small for the three dots yields as many dots as fit.
  EXPECT_EQ(ShortenMiddle("abcdef", 2), "..");
  // The last two arguments indent the first line by 0 and later lines by 2. "one two" takes 7
  // columns and "three" would make 13; on the next line, "  three" plus " four" would make 12,
  // again over 9.
  EXPECT_EQ(Wrap("one two three four", 9, 0, 2), "one two\n  three\n  four\n");
  // A word longer than the width stays whole on its own line rather than being split.
  EXPECT_EQ(Wrap("averyveryverylongword x", 8, 0, 0), "averyveryverylongword\nx\n");
}

}  // namespace
}  // namespace qv::tools
