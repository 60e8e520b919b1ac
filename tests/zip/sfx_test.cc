// Self-extractor settings and the stub catalogue's name test and entries.
#include <gtest/gtest.h>

#include "zip/archive/sfx.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/codepage.h"
#endif

namespace qv::zip {
namespace {

// A language name as the system spells it: in the ANSI code page, which is UTF-8 on POSIX and
// the system's own code page on Windows. `utf8` is the name in UTF-8.
std::string AnsiName(const std::string &utf8) {
#ifdef _WIN32
  wchar_t wide[64];
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, 64);
  char ansi[256];
  int m = WideCharToMultiByte(static_cast<UINT>(platform::AnsiCodePage()), 0, wide, n, ansi, sizeof ansi, nullptr,
                              nullptr);
  return std::string(ansi, static_cast<size_t>(m > 0 ? m : 0));
#else
  return utf8;
#endif
}

platform::Resource Res(std::string name, std::vector<uint8_t> data) { return {std::move(name), std::move(data)}; }

TEST(SfxTest, NewSettingsHaveTheirDefaults) {
  TCustomZipSFX sfx(nullptr);
  EXPECT_EQ(sfx.StubLanguage, "US");
  EXPECT_EQ(sfx.StubFileName, "QVSFXUS.BIN");
  EXPECT_EQ(sfx.OverwriteCode, kSfxOvrConfirm);
  EXPECT_EQ(sfx.OptionBits, 0);
  EXPECT_EQ(sfx.MsgBoxFlags, 0u);
  EXPECT_TRUE(sfx.CmdLineText.empty() && sfx.TitleText.empty() && sfx.MessageText.empty() &&
              sfx.ExtractDirText.empty());
  ASSERT_NE(sfx.IconImage, nullptr);
  EXPECT_TRUE(sfx.IconImage->Empty());
  platform::TIcon icon;
  icon.Data = {1, 2, 3};
  sfx.IconImage->Assign(icon);
  icon.Data.clear();
  EXPECT_EQ(sfx.IconImage->Data.size(), 3u);  // a copy, not a reference
}

TEST(SfxTest, ResourceNamesAreTestedWholly) {
  const std::pair<const char *, std::optional<std::string>> rows[] = {
      {"QVSFXDE_BIN_LANG", "DE"},
      {"qvsfxde_bin_lang", "DE"},
      {"QVSFX_BIN_LANG", ""},
      {"QVSFXUS_BIN_LANG_OLD", std::nullopt},
      {"XQVSFXUS_BIN_LANG", std::nullopt},
      {"QVSFXBIN_LANG", std::nullopt},
      {"QVSFX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[name, code] : rows) EXPECT_EQ(StubLanguageCode(name), code) << name;
  EXPECT_EQ(StubLanguageCode(std::string("QVSFXDE_BIN_LANG\0junk", 21)), "DE");
}

TEST(SfxTest, CatalogueEntries) {
  std::vector<std::string> list;
  EXPECT_TRUE(AddStubCatalogueEntry(list, Res("QVSFXDE_BIN_LANG", {0x07, 0x04})));
  EXPECT_FALSE(AddStubCatalogueEntry(list, Res("qvsfxDe_bin_lang", {0x07, 0x04})));  // same, other case
  EXPECT_TRUE(AddStubCatalogueEntry(list, Res("QVSFXXX_BIN_LANG", {0xFF, 0x03})));    // unknown language
  EXPECT_TRUE(AddStubCatalogueEntry(list, Res("QVSFXSHORT_BIN_LANG", {0x07})));       // too short for an id
  EXPECT_FALSE(AddStubCatalogueEntry(list, Res("QVSFXUS_BIN_LANG_OLD", {0x09, 0x04})));
  EXPECT_EQ(list, (std::vector<std::string>{"Deutsch=DE", "XX=XX", "SHORT=SHORT"}));

  BuildStubCatalogue({Res("QVSFXUS_BIN_LANG", {0x09, 0x04}), Res("QVSFXFR_BIN_LANG", {0x0C, 0x04})});
  EXPECT_EQ(StubCatalogue(), (std::vector<std::string>{"English=US", AnsiName("fran\xc3\xa7" "ais") + "=FR"}));
  ReleaseStubCatalogue();
  EXPECT_TRUE(StubCatalogue().empty());
  EXPECT_EQ(DefaultStubLanguage(), "");
  BuildStubCatalogue();  // this executable has no resources
  EXPECT_TRUE(StubCatalogue().empty());
  EXPECT_EQ(DefaultStubLanguage(), "us");
}

}  // namespace
}  // namespace qv::zip
