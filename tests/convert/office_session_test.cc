// The bound on an office call, with the module's session code and a bound of seconds: a call the
// office keeps working on outlasts the bound and finishes, saving what the office's own
// conversion saves; a call to an office that has stopped ends once the bound has passed without
// an answer or any work.
#include "convert/office/office_session.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "convert/office/office_process.h"

namespace {

namespace of = qv::office;
namespace am = qv::platform::automation;

constexpr const char *kProgram = "/usr/lib/libreoffice/program";
constexpr auto kBound = std::chrono::seconds(2);

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The office accepting on pipe: its process id, 0 when none is found.
int OfficeOn(const std::string &pipe) {
  DIR *proc = opendir("/proc");
  int found = 0;
  while (dirent *e = proc != nullptr && found == 0 ? readdir(proc) : nullptr) {
    int pid = std::atoi(e->d_name);
    if (pid > 0 && ReadAll("/proc/" + std::string(e->d_name) + "/cmdline")
                           .find("name=" + pipe + ";") != std::string::npos)
      found = pid;
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

class OfficeSessionBound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    struct stat st;
    if (stat((std::string(kProgram) + "/soffice.bin").c_str(), &st) != 0 ||
        std::system("command -v pandoc >/dev/null 2>&1") != 0)
      return;
    char tmpl[] = "/tmp/qv-office-session-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    // Long enough that loading and saving it each keep the office busy past the bound.
    std::ofstream md(work_ + "/long.md");
    for (int i = 0; i < 100000; ++i)
      md << "Paragraph " << i << " of the long document, with a few more words in it.\n\n";
    md.close();
    ASSERT_EQ(std::system(("pandoc " + work_ + "/long.md -o " + work_ + "/long.docx").c_str()), 0);
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) std::system(("rm -rf " + work_).c_str());
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "the office or pandoc is missing";
  }
  static std::string Pipe(const char *what) {
    return "qvoffice-session-test-" + std::to_string(getpid()) + "-" + what;
  }

  static std::string work_;
  static bool ready_;
};

std::string OfficeSessionBound::work_;
bool OfficeSessionBound::ready_ = false;

TEST_F(OfficeSessionBound, AConversionTheOfficeWorksOnOutlastsTheBound) {
  of::OfficeSession session(kProgram, kBound);
  session.StartNew(Pipe("busy"));
  auto start = std::chrono::steady_clock::now();
  int doc = session.Load(of::FileUrl(work_ + "/long.docx"));
  session.Store(doc, of::FileUrl(work_ + "/long.html"), u"HTML (StarWriter)");
  auto took = std::chrono::steady_clock::now() - start;
  session.Quit();
  std::string html = ReadAll(work_ + "/long.html");
  EXPECT_NE(html.find("Paragraph 99999 of the long document"), std::string::npos);
  // Otherwise the bound was not put to the test.
  EXPECT_GT(took, kBound) << "the document converts too fast to show the bound";
  // The document is saved as the office's own command-line conversion saves it: nothing of it
  // is lost to the way it was loaded.
  std::string peer = "/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://" + work_ +
                     "/peer-profile --headless --convert-to html --outdir " + work_ + "/peer " +
                     work_ + "/long.docx >/dev/null 2>&1";
  ASSERT_EQ(std::system(peer.c_str()), 0);
  EXPECT_TRUE(html == ReadAll(work_ + "/peer/long.html")) << "the HTML differs from the office's own";
}

// The same for an office found running: its process, told by its pipe, is watched as well.
TEST_F(OfficeSessionBound, AFoundOfficeThatWorksOnTheCallOutlastsTheBound) {
  of::OfficeSession owner(kProgram, std::chrono::seconds(60));
  std::string pipe = Pipe("found");
  owner.StartNew(pipe);
  {
    of::OfficeSession session(kProgram, kBound);
    ASSERT_TRUE(session.Attach(pipe));
    auto start = std::chrono::steady_clock::now();
    int doc = session.Load(of::FileUrl(work_ + "/long.docx"));
    session.Store(doc, of::FileUrl(work_ + "/found.html"), u"HTML (StarWriter)");
    auto took = std::chrono::steady_clock::now() - start;
    session.Quit();  // closes its document, leaves the office running
    EXPECT_GT(took, kBound) << "the document converts too fast to show the bound";
  }
  EXPECT_NE(ReadAll(work_ + "/found.html").find("Paragraph 99999 of the long document"),
            std::string::npos);
  owner.Quit();
}

TEST_F(OfficeSessionBound, AStoppedOfficeEndsTheCallOnceTheBoundHasPassed) {
  of::OfficeSession session(kProgram, kBound);
  std::string pipe = Pipe("stopped");
  session.StartNew(pipe);
  int pid = OfficeOn(pipe);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  try {
    session.Load(of::FileUrl(work_ + "/long.docx"));
    ADD_FAILURE() << "a stopped office answered";
  } catch (const of::OfficeError &e) {
    EXPECT_EQ(e.status, am::kCallTimeout);
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kBound);
  EXPECT_LT(took, kBound * 10);
  kill(pid, SIGCONT);
  session.Quit();  // nothing left to ask: raises nothing, waits for nothing
}

}  // namespace
