// The zip component as an application sees it: defaults, property rules, guards against
// re-entry and inactivity, the copy-in and copy-back, and the self-extractor translations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zip/component/zip_component.h"
#include "zip/engine/bridge_messages.h"

namespace qv::zip {
namespace {

namespace fs = std::filesystem;

// The root of the fake engines comes from the environment. The null check matters because a
// std::string may not be built from a null pointer; an unset variable gives "/name".
std::string FakeDir(const std::string &name) {
  const char *root = std::getenv("QV_FAKE_ENGINES");
  return std::string(root != nullptr ? root : "") + "/" + name;
}

TEST(ZipComponent, ConstructionDefaults) {
  TZipComponent zc;
  EXPECT_TRUE(zc.Active());
  EXPECT_FALSE(zc.OperationRunning());
  EXPECT_EQ(zc.AddCompLevel, 9);
  EXPECT_EQ(zc.AddStoreSuffixes, 0x1FFFFu);
  EXPECT_EQ(zc.CodePage, cpAuto);
  EXPECT_EQ(zc.HowToDelete, htdAllowUndo);
  EXPECT_EQ(zc.PasswordReqCount(), 1u);
  EXPECT_EQ(zc.MinFreeVolumeSize, 65536);
  EXPECT_TRUE(zc.ConfirmErase);
  EXPECT_FALSE(zc.Unattended);
  EXPECT_EQ(zc.VersionInfo(), "1.78");
  EXPECT_EQ(zc.ZipFileName(), "");
  EXPECT_EQ(zc.SFXPath(), "QVSFXUS.BIN");
  EXPECT_EQ(zc.SFXOverWriteMode(), OvrConfirm);
  EXPECT_EQ(zc.SFXOptions(), 0);
  EXPECT_TRUE(zc.SFXIcon().Empty());
  // The worker points at the component's own settings, so what the SFX setters write is visible to
  // it without a copy-in.
  EXPECT_EQ(zc.Worker().SFXSettings, &zc.SFXSettings());
  EXPECT_TRUE(zc.Worker().Active);
}

TEST(ZipComponent, PropertyRules) {
  TZipComponent zc;
  struct Row {
    uint32_t written, stored;
  };
  for (Row row : {Row{16, 15}, Row{0, 0}, Row{7, 7}, Row{200, 15}}) {
    zc.SetPasswordReqCount(row.written);
    EXPECT_EQ(zc.PasswordReqCount(), row.stored);
  }
  // The write is accepted but has no effect; the version stays the built-in one.
  zc.SetVersionInfo("9.99");
  EXPECT_EQ(zc.VersionInfo(), "1.78");
  // The password goes straight to the worker, unlike ExtrBaseDir, which waits for a copy-in.
  zc.SetPassword("secret");
  EXPECT_EQ(zc.Worker().Password, "secret");
  EXPECT_EQ(zc.Password(), "secret");
}

TEST(ZipComponent, SelfExtractorTranslations) {
  TZipComponent zc;
  // SFXCheckSize is dropped on the way in and does not read back. The settings use their own bit
  // numbers: SFXAutoRun becomes bit 3.
  zc.SetSFXOptions(1u << SFXCheckSize | 1u << SFXAutoRun);
  EXPECT_EQ(zc.SFXOptions(), 1u << SFXAutoRun);
  EXPECT_EQ(zc.SFXSettings().OptionBits, 1u << 3);
  // These three options together become bits 1, 2 and 4. Bit 3 from the call before is gone, so
  // each call replaces the whole set.
  zc.SetSFXOptions(1u << SFXHideOverWriteBox | 1u << SFXNoSuccessMsg | 1u << SFXAskFiles);
  EXPECT_EQ(zc.SFXSettings().OptionBits, (1u << 2) | (1u << 4) | (1u << 1));

  // A leading byte 1 or 2 selects the message box flags and is cut from the text. It is joined as
  // a separate literal because a hex escape takes in every hex digit that follows, and the C of
  // "Continue?" is one.
  zc.SetSFXMessage(std::string("\x02") + "Continue?");
  EXPECT_EQ(zc.SFXMessage(), "Continue?");
  EXPECT_EQ(zc.SFXSettings().MsgBoxFlags, 0x24u);
  zc.SetSFXMessage(std::string("\x01") + "Note");
  EXPECT_EQ(zc.SFXSettings().MsgBoxFlags, 0x41u);
  // Byte 3 is no such marker: the text stays whole, and the flags left by the message before go
  // back to 0.
  zc.SetSFXMessage(std::string("\x03") + "Whole");
  EXPECT_EQ(zc.SFXMessage(), std::string("\x03") + "Whole");
  EXPECT_EQ(zc.SFXSettings().MsgBoxFlags, 0u);

  struct Row {
    OvrOpts mode;
    uint8_t code;
  };
  // The last row is a value outside the enumeration; it gets code 2, the same as OvrConfirm.
  for (Row row : {Row{OvrAlways, 0}, Row{OvrNever, 1}, Row{OvrConfirm, 2},
                  Row{static_cast<OvrOpts>(9), 2}}) {
    zc.SetSFXOverWriteMode(row.mode);
    EXPECT_EQ(zc.SFXSettings().OverwriteCode, row.code);
  }
  zc.SetSFXOverWriteMode(OvrNever);
  EXPECT_EQ(zc.SFXOverWriteMode(), OvrNever);

  platform::TIcon icon;
  icon.Data = {1, 2, 3};
  zc.SetSFXIcon(icon);
  icon.Data.clear();
  EXPECT_EQ(zc.SFXIcon().Data.size(), 3u);  // a copy
  zc.SetSFXCaption("cap");
  zc.SetSFXCommandLine("cmd");
  zc.SetSFXDefaultDir("dir");
  EXPECT_EQ(zc.SFXSettings().TitleText, "cap");
  EXPECT_EQ(zc.SFXSettings().CmdLineText, "cmd");
  EXPECT_EQ(zc.SFXSettings().ExtractDirText, "dir");
}

// An inactive component answers -255 before anything is copied either way: the worker's
// ExtrBaseDir stays empty and the component's own list keeps its item. This rejection is not
// recorded as re-entry.
TEST(ZipComponent, InactiveRejectsWithoutTouchingTheWorker) {
  TZipComponent zc;
  zc.SetActive(false);
  zc.FSpecArgs().push_back("x");
  zc.ExtrBaseDir = "/nowhere";
  EXPECT_EQ(zc.ExtractFiles(), -255);
  EXPECT_EQ(zc.LoadUnzipEngine(), -255);
  zc.UnloadUnzipEngine();
  EXPECT_EQ(zc.Worker().ExtrBaseDir, "");  // no copy-in happened
  EXPECT_EQ(zc.FSpecArgs().size(), 1u);
  EXPECT_FALSE(zc.Worker().ReentryDetected);
}

// Gives each test a real one-entry archive, made with the system's zip command, and a component
// set to load a fake engine. Process id and test name in the directory name keep tests running
// side by side apart.
class ComponentWithArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qv_facade_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    // The temporary stream closes at the end of this statement, so the text is on disk before zip
    // reads it.
    std::ofstream(dir / "src" / "a.txt") << "alpha";
    archive = (dir / "a.zip").string();
    // Changing into src first makes the entry name plain "a.txt", without directories. The quotes
    // keep paths with spaces in one piece.
    std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q '" + archive + "' a.txt";
    // A fatal failure here makes gtest skip the test body, so no test runs without its archive.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    zc.Unattended = true;
    zc.SetPassword("pw");  // no unattended-extraction warning
    zc.DLLDirectory = FakeDir("v178") + "\\";  // one trailing backslash is dropped
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string archive;
  TZipComponent zc;
};

TEST_F(ComponentWithArchive, CopyInAndBack) {
  // Setting the name already runs a copy-in and reads the directory: the entry count, event sender
  // and DLLDirectory are all in the worker before any extraction.
  zc.SetZipFileName(archive);
  EXPECT_EQ(zc.ZipFileName(), archive);
  EXPECT_EQ(zc.Worker().EntryCount(), 1);
  EXPECT_EQ(zc.Worker().EventSender, &zc);
  EXPECT_EQ(zc.Worker().DLLDirectory, FakeDir("v178"));
  // From here on most values are set on the component only; they reach the worker with the copy-in
  // of ExtractFiles. The suffix list is normalised on that way, "gif,png" becoming ".gif:.png:".
  zc.ExtrBaseDir = (dir / "out").string();
  zc.ExtrOptions = 1u << ExtrForceDirs;
  zc.ExtAddStoreSuffixes = "gif,png";
  zc.SetPasswordReqCount(4);
  zc.RootDir = "root";
  zc.FSpecArgs().push_back("a.txt");
  zc.FSpecArgsExcl().push_back("b.txt");
  int32_t zip_str_calls = 0;
  zc.OnZipStr = [&](int32_t, std::string &) { ++zip_str_calls; };
  EXPECT_EQ(zc.ExtractFiles(), 0);
  const TZipWorker &w = zc.Worker();
  EXPECT_EQ(w.ExtrBaseDir, zc.ExtrBaseDir);
  EXPECT_EQ(w.StoreSuffixList, ".gif:.png:");
  EXPECT_EQ(w.PasswordReqCount, 4u);
  EXPECT_EQ(w.RootDir, "root");
  EXPECT_FALSE(zc.OperationRunning());
  EXPECT_FALSE(w.InOperation);
  EXPECT_TRUE(zc.FSpecArgs().empty());       // the extraction emptied the worker's list
  EXPECT_EQ(zc.FSpecArgsExcl().size(), 1u);  // unchanged
  // The fixture made only src, so the extraction created this directory.
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  // The component's OnZipStr became the process-wide hook at the copy-in.
  std::string ignored;
  LookupMessage(10102);
  EXPECT_GT(zip_str_calls, 0);
  zc.OnZipStr = nullptr;
  zc.LoadUnzipEngine();  // a copy-in with the handler gone clears the hook
  // The count is taken after the load, so that only the lookup below could change it.
  int before = zip_str_calls;
  LookupMessage(10102);
  EXPECT_EQ(zip_str_calls, before);
  zc.UnloadUnzipEngine();
}

TEST_F(ComponentWithArchive, ReentryFromAHandlerIsRejected) {
  zc.SetZipFileName(archive);
  int32_t nested = 0;
  std::string nested_name_result;
  // Without Verbose the load would report nothing, the termination check would not run from that
  // report, and the nested calls would not happen.
  zc.Verbose = true;
  std::vector<std::string> messages;
  zc.OnMessage = [&](TObject *, int32_t, const std::string &m) { messages.push_back(m); };
  bool entered = false;
  zc.OnCheckTerminate = [&](TObject *, bool &) {
    if (!entered) {
      entered = true;  // the rejection's own "Re-entry" report runs this check again
      nested = zc.ExtractFiles();
      zc.SetZipFileName("other.zip");  // rejected too: the name stays
    }
  };
  // The outer call still succeeds and returns the engine's version, although the calls nested in
  // it were turned away.
  EXPECT_EQ(zc.LoadUnzipEngine(), 178);  // the Verbose "Loaded" report runs the check
  EXPECT_EQ(nested, -255);
  EXPECT_TRUE(zc.Worker().ReentryDetected);
  EXPECT_EQ(zc.ZipFileName(), archive);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Re-entry"), messages.end());
  // The unload takes effect, which shows that the guard was released when the outer call returned.
  zc.UnloadUnzipEngine();
  EXPECT_FALSE(zc.Worker().UnzLoader->IsLoaded());
}

TEST_F(ComponentWithArchive, LoadFailureReturnsZero) {
  // The version 177 engine is refused. The result is 0 with an error code, distinct from the -255
  // of a call that was rejected outright.
  zc.DLLDirectory = FakeDir("v177");
  EXPECT_EQ(zc.LoadUnzipEngine(), 0);
  EXPECT_EQ(zc.Worker().ErrorCode, bridge_message::kMsgOldOrCorrupt);
}

}  // namespace
}  // namespace qv::zip
