// The zip component's load-time and unload-time steps: the message hook is cleared and the stub
// catalogue is built (empty: this executable has no resources), then released.
#include <gtest/gtest.h>

#include "library/library.h"
#include "zip/archive/sfx.h"
#include "zip/core/messages.h"

namespace qv::zip {
namespace {

TEST(LoadStepsTest, LoadClearsTheHookAndUnloadReleasesTheCatalogue) {
  SetMessageHook([](int32_t, std::string &text) { text = "left over"; });
  BuildStubCatalogue({{"QVSFXDE_BIN_LANG", {0x07, 0x04}}});
  library::Initialize();
  EXPECT_EQ(LookupMessage(10102), "Error - no zip file specified!");
  EXPECT_TRUE(StubCatalogue().empty());
  EXPECT_EQ(TCustomZipSFX(nullptr).StubFileName, "QVSFXUS.BIN");
  library::Finalize();
  EXPECT_EQ(DefaultStubLanguage(), "");
  library::Initialize();  // a host that loads the code again gets the default language back
  EXPECT_EQ(DefaultStubLanguage(), "us");
  library::Finalize();
}

}  // namespace
}  // namespace qv::zip
