// The office server module behind the word processor's wrappers: the save formats and their
// filters, the version text, the active document, and the failures of members called out of
// order or with arguments the server refuses.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "convert/convert.h"
#include "platform/exceptions.h"

namespace {

namespace am = qv::platform::automation;
namespace cv = qv::convert;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An office started by this process accepts on a pipe named after the process.
bool OfficeOfThisProcessRuns() {
  std::string mark = "name=qvoffice-" + std::to_string(getpid()) + "-";
  DIR *proc = opendir("/proc");
  bool found = false;
  while (dirent *e = proc != nullptr ? readdir(proc) : nullptr)
    if (std::atoi(e->d_name) > 0 &&
        ReadAll("/proc/" + std::string(e->d_name) + "/cmdline").find(mark) != std::string::npos)
      found = true;
  if (proc != nullptr) closedir(proc);
  return found;
}

class OfficeServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char *out = std::getenv("QV_OUT");
    if (out == nullptr || std::system("command -v pandoc >/dev/null 2>&1") != 0) return;
    struct stat st;
    if (stat("/usr/lib/libreoffice/program/soffice.bin", &st) != 0) return;
    char tmpl[] = "/tmp/qv-office-server-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    std::ofstream(work_ + "/doc.md") << "# Heading\n\nA paragraph.\n";
    ASSERT_EQ(std::system(("pandoc " + work_ + "/doc.md -o " + work_ + "/doc.docx").c_str()), 0);
    ready_ = cv::RegisterOfficeServer(out);
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) std::system(("rm -rf " + work_).c_str());
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "the office, its server module or pandoc is missing";
  }

  static std::string work_;
  static bool ready_;
};

std::string OfficeServer::work_;
bool OfficeServer::ready_ = false;

TEST_F(OfficeServer, SavesEachHtmlFormatWithItsFilterAndRefusesOthers) {
  cv::TWordServer word;
  word.Connect();
  am::Variant omitted = am::Variant::Omitted();
  am::Variant no = am::Variant::Bool(false);
  am::Variant doc = am::Variant::String(am::AnsiToWide(work_ + "/doc.docx"));
  // No document yet: nothing is active.
  EXPECT_THROW(word.ActiveDocument(), qv::EOleException);
  auto documents = word.Documents();
  cv::DocumentsOpen(documents.Get(), doc, omitted, omitted, no, omitted, omitted, omitted, omitted,
                    omitted, omitted);
  // The office's own version text, such as "7.4".
  std::string version = am::WideToAnsi(word.Version());
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  auto active = word.ActiveDocument();
  struct Case {
    int format;
    const char *marker;  // what the file holds
  };
  for (Case c : {Case{8, "<!DOCTYPE html>"}, Case{100, "<!DOCTYPE html>"},
                 Case{10, "http://www.w3.org/1999/xhtml"}}) {
    std::string path = work_ + "/out-" + std::to_string(c.format) + ".html";
    am::Variant out = am::Variant::String(am::AnsiToWide(path));
    am::Variant format = am::Variant::Int(c.format);
    cv::DocumentSaveAs(active.Get(), out, format, omitted, omitted, omitted, omitted, omitted,
                       omitted, omitted, omitted, omitted);
    std::string html = ReadAll(path);
    EXPECT_NE(html.find(c.marker), std::string::npos) << c.format;
    EXPECT_NE(html.find("A paragraph."), std::string::npos) << c.format;
  }
  for (am::Variant format : {am::Variant::Int(0), am::Variant::Int(9), am::Variant::Omitted()}) {
    am::Variant out = am::Variant::String(am::AnsiToWide(work_ + "/refused.html"));
    try {
      cv::DocumentSaveAs(active.Get(), out, format, omitted, omitted, omitted, omitted, omitted,
                         omitted, omitted, omitted, omitted);
      ADD_FAILURE() << "saved with format " << format.int_value;
    } catch (const qv::EOleException &e) {
      EXPECT_EQ(e.Message(), "This save format is not supported.");
    }
  }
  word.Quit(omitted, omitted, omitted);
  // After Quit the office is gone: a later call fails with the status text.
  try {
    word.Version();
    ADD_FAILURE() << "Version answered after Quit";
  } catch (const qv::EOleSysError &e) {
    EXPECT_EQ(e.Message(), "The object invoked has disconnected from its clients.");
  }
}

TEST_F(OfficeServer, ReleasingWithoutQuitEndsTheOffice) {
  auto word = std::make_unique<cv::TWordServer>();
  word->Connect();
  EXPECT_FALSE(word->Version().empty());
  word.reset();  // no Quit: the office started for it is ended all the same
  EXPECT_FALSE(OfficeOfThisProcessRuns());
  // A new conversion gets the lock, so the first one let it go.
  cv::TWordServer again;
  again.Connect();
  am::Variant omitted = am::Variant::Omitted();
  again.Quit(omitted, omitted, omitted);
  EXPECT_FALSE(OfficeOfThisProcessRuns());
}

}  // namespace
