// The message catalogue, its lookup order and EZipError's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/exceptions.h"
#include "zip/core/core.h"

namespace qv::zip {
namespace {

// Leaves no hook or language table behind, whatever a test installs.
class MessagesTest : public ::testing::Test {
 protected:
  // The hook and the language table outlive a single test, so both are reset here, which gtest
  // runs even after a failed assertion. An empty table makes lookups fall through to the catalogue
  // again.
  void TearDown() override {
    SetMessageHook(nullptr);
    InstallLanguageTable({});
  }
};

// A repeated number makes insert(id).second false and is reported with its id. The set ending at
// 165 entries then ties the walk to CatalogueSize(): as many distinct numbers as the catalogue
// claims, none with an empty text.
TEST_F(MessagesTest, CatalogueHoldsEveryNumberOnce) {
  EXPECT_EQ(CatalogueSize(), 165u);
  std::set<int32_t> seen;
  ForEachCatalogueText([&](int32_t id, std::string_view text) {
    EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_GE(id, 10101);
    EXPECT_LE(id, 11602);
  });
  EXPECT_EQ(seen.size(), 165u);
}

TEST_F(MessagesTest, LookupGivesExactTexts) {
  // Leading blanks and trailing newlines are part of the texts and must match exactly. The last
  // five rows have no text: 10114 is a gap inside the range, 11603 is one past its end, and the
  // others lie below it.
  const std::pair<int32_t, const char *> rows[] = {
      {10101, "Fatal Error in the zip engine: abort exception"},
      {10102, "Error - no zip file specified!"},
      {10104, "Error - passwords do NOT match\nPassword ignored"},
      {10108, " Busy, Please wait"},
      {10125, " Unknown error %d"},
      {10202, "Unknown error in List() function\n"},
      {10222, "&OK"},
      {10227, "CancelAll"},
      {10304, "Error %.1d occurred during Auto SFX creation."},
      {11024, "UnKnown error in function ReadSpan(), WriteSpan(), ChangeFileDetails() or "
              "CopyZippedFiles()\n"},
      {11035, "\nin drive: %s"},
      {11037, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
      {11411, "*Splitting zip file"},
      {11602, "Trace : GetNewDisk Opening: %s"},
      {9999, ""},
      {10114, ""},
      {0, ""},
      {-10102, ""},
      {11603, ""},
  };
  for (const auto &[id, text] : rows) {
    // With no hook or table installed, the full lookup and the bare catalogue must agree.
    EXPECT_EQ(LookupMessage(id), text) << id;
    EXPECT_EQ(CatalogueText(id), text) << id;
  }
  EXPECT_EQ(kMsgTableNotLinked.size(), 62u);
  EXPECT_EQ(LookupMessageOr(10114, "dflt"), "dflt");
  EXPECT_EQ(LookupMessageOr(10102, "dflt"), "Error - no zip file specified!");
}

TEST_F(MessagesTest, HookComesFirstAndEmptyFallsThrough) {
  // The hook gets an empty string for each number, and leaving it empty means it has no
  // replacement.
  SetMessageHook([](int32_t id, std::string &text) {
    EXPECT_TRUE(text.empty());
    if (id == 10102) text = "replaced";
    if (id == 5) text = "below catalogue";
  });
  EXPECT_EQ(LookupMessage(10102), "replaced");
  // The catalogue starts at 10101, so a text for 5 shows that the hook is asked before any range
  // matters.
  EXPECT_EQ(LookupMessage(5), "below catalogue");
  EXPECT_EQ(LookupMessage(10103), "Requested memory not available");
  // CatalogueText bypasses the hook, even for a number the hook replaces.
  EXPECT_EQ(CatalogueText(10102), "Error - no zip file specified!");

  // Installing returns the hook that was there before, so the first call hands back the lambda and
  // the second, below, an empty function.
  TZipStrHook previous = SetMessageHook(nullptr);
  EXPECT_TRUE(static_cast<bool>(previous));
  EXPECT_EQ(LookupMessage(10102), "Error - no zip file specified!");
  EXPECT_FALSE(static_cast<bool>(SetMessageHook(nullptr)));
}

TEST_F(MessagesTest, RaisingHookPassesToCallerAndLeavesHookInstalled) {
  SetMessageHook([](int32_t, std::string &) { throw std::runtime_error("hook failed"); });
  EXPECT_THROW(LookupMessage(10102), std::runtime_error);
  EXPECT_THROW(EZipError::CreateById(10102, true), std::runtime_error);
  // The returned hook is not empty, so the throw did not uninstall it. The same call clears it for
  // the plain lookup that follows.
  EXPECT_TRUE(static_cast<bool>(SetMessageHook(nullptr)));
  EXPECT_EQ(LookupMessage(10102), "Error - no zip file specified!");
}

TEST_F(MessagesTest, LanguageTableSitsBetweenHookAndCatalogue) {
  InstallLanguageTable(ParseLanguageTable(
      "; comment\n10102=Keine Zip-Datei!\r\n\n10222=\\&OK\\\\\n10155=Zeile\\neins\n"));
  EXPECT_EQ(LookupMessage(10102), "Keine Zip-Datei!");
  EXPECT_EQ(LookupMessage(10222), "\\&OK\\");
  EXPECT_EQ(LookupMessage(10155), "Zeile\neins");
  EXPECT_EQ(LookupMessage(10103), "Requested memory not available");
  SetMessageHook([](int32_t id, std::string &text) { if (id == 10102) text = "hook"; });
  EXPECT_EQ(LookupMessage(10102), "hook");

  // In order: a key that is no number, an empty key, no equals sign, a number beyond 32 bits and a
  // negative one.
  for (const char *bad : {"abc=x", "=x", "10102", "99999999999=x", "-1=x"})
    EXPECT_THROW(ParseLanguageTable(bad), EConvertError) << bad;
  EXPECT_THROW(LoadLanguageTable("/nonexistent/table.txt"), EFOpenError);
  EXPECT_EQ(LookupMessage(10155), "Zeile\neins");  // a failed load keeps the installed table

  std::string path = ::testing::TempDir() + "/qv_language_table.txt";
  std::ofstream(path) << "10103=Kein Speicher\n";
  LoadLanguageTable(path);
  EXPECT_EQ(LookupMessage(10103), "Kein Speicher");
  // Loading replaces the whole table instead of merging: 10155 is not in the file, so its
  // catalogue text returns.
  EXPECT_EQ(LookupMessage(10155), "Enter Password ");
  std::remove(path.c_str());
}

TEST_F(MessagesTest, FormatMessageById) {
  EXPECT_EQ(FormatMessageById(10110, {5, 3}), "Index (5) outside range 1..3");
  EXPECT_EQ(FormatMessageById(10114, {5, 3}), "");
  // This text has no placeholder, so the surplus argument is ignored. A word given for a number,
  // as in the next check, raises.
  EXPECT_EQ(FormatMessageById(10113, {"fault"}), "Exception in Event ");
  EXPECT_THROW(FormatMessageById(10110, {"x"}), EConvertError);
}

TEST_F(MessagesTest, ZipErrorTextsAndFields) {
  const std::string not_linked(kMsgTableNotLinked);
  struct Row {
    EZipError error;
    const char *text;
    int32_t id;
    bool show;
  };
  // Only CreateById takes the show flag; the other three factories set it to true.
  const Row rows[] = {
      {EZipError::CreateById(10102, false), "Error - no zip file specified!", 10102, false},
      {EZipError::CreateById(10650, true), "Failed to load %s", 10650, true},
      {EZipError::CreateByIdFmt(10110, {5, 3}), "Index (5) outside range 1..3", 10110, true},
      {EZipError::CreateByIdDrive(10650, "C:\\dir\\x.dll"), "Failed to load C:\\dir\\x.dll", 10650, true},
      {EZipError::CreateByIdDisk(11046, 3), "Please insert disk volume 3", 11046, true},
      {EZipError::CreateByIdDisk(11046, -2), "Please insert disk volume -2", 11046, true},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(r.error.Message(), r.text);
    EXPECT_EQ(r.error.MessageId, r.id);
    EXPECT_EQ(r.error.ShowToUser, r.show);
    EXPECT_EQ(r.error.HelpContext(), 0);
    EXPECT_STREQ(r.error.ClassName(), "EZipError");
  }
  // Numbers without text fall back to texts that name them.
  EXPECT_EQ(EZipError::CreateById(10114, true).Message(), "id = 10114 " + not_linked);
  // Without a text there is nothing to format, so the arguments are dropped, whereas the disk and
  // drive forms below keep theirs in brackets.
  EXPECT_EQ(EZipError::CreateByIdFmt(10114, {1}).Message(), "id = 10114 " + not_linked);
  EXPECT_EQ(EZipError::CreateByIdDisk(10114, 2).Message(), "id = 10114 [disk = 2]" + not_linked);
  EXPECT_EQ(EZipError::CreateByIdDrive(10114, "Q:").Message(), "id = 10114 [drive = Q:]" + not_linked);
  // 10110 does have a text, and its placeholders find no arguments.
  EXPECT_THROW(EZipError::CreateByIdFmt(10110, {}), EConvertError);

  // The class sits in the exception tree the C boundary catches.
  try {
    throw EZipError::CreateById(11036, true);
  } catch (const qv::Exception &e) {
    EXPECT_EQ(e.Message(), "This archive is not a valid Zip archive");
  }
}

TEST_F(MessagesTest, HostileTextsThroughHookAndFormat) {
  std::string big(1 << 20, 'a');
  big[10] = '\x80';
  big[20] = '\0';
  // The hook holds big by reference and stays installed until TearDown, so no lookup may run
  // between the end of this body and that reset.
  SetMessageHook([&](int32_t id, std::string &text) {
    if (id == 10650) text = big;
    if (id == 10651) text = "\xff\xfe %s";
  });
  // The NUL at index 20 must not cut the text short, nor the stray 0x80 byte be altered.
  EXPECT_EQ(LookupMessage(10650), big);
  EXPECT_EQ(EZipError::CreateByIdDrive(10651, "\xc3").Message(), "\xff\xfe \xc3");
  EXPECT_EQ(EZipError::CreateByIdDrive(10650, big).Message(), big);
}

}  // namespace
}  // namespace qv::zip
