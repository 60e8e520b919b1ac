// The fixture of the office document tests: the library loaded as a host loads it, with the
// office as the word processor; a report made with pandoc and saved by the office in each format
// once for the suite; the message boxes the library shows, captured; and after every test the
// check that no office runs with one of the library's profiles and no profile is left.
#ifndef QV_TESTS_CONVERT_OFFICE_DOCUMENTS_FIXTURE_H
#define QV_TESTS_CONVERT_OFFICE_DOCUMENTS_FIXTURE_H

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane.h"

namespace qv::testing {

inline const char *const kOfficeBinary = "/usr/lib/libreoffice/program/soffice.bin";
inline const char *const kOffice = "/usr/lib/libreoffice/program/soffice";

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Quotes a path of our own making for the shell of the fixture's set-up commands.
inline std::string Quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Processes whose command line mentions text (the office started under our temporary folder).
inline std::vector<int> ProcessesMentioning(const std::string &text) {
  std::vector<int> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent *e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string cmdline = ReadAll("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

inline std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

struct Library {
  void *handle = nullptr;
  void (*html)(const char *, const char *) = nullptr;
  void (*set_handler)(QuorvaneDialogHandler, void *) = nullptr;
  int (*last_error)(char *, size_t) = nullptr;

  std::string LastError() const {
    std::string text(static_cast<size_t>(last_error(nullptr, 0)), '\0');
    last_error(text.data(), text.size() + 1);
    return text;
  }
};

// The messages the library showed, in order: the tests clear them before a call.
inline std::mutex shown_mutex;
inline std::vector<std::string> shown;

inline int Capture(void *, const QuorvaneDialog *d) {
  std::lock_guard<std::mutex> lock(shown_mutex);
  shown.push_back(d->message);
  return QUORVANE_RESULT_OK;
}

class OfficeDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Exists(kOfficeBinary) || std::system("command -v pandoc >/dev/null 2>&1") != 0) return;
    const char *out = std::getenv("QV_OUT");
    ASSERT_NE(out, nullptr);
    char tmpl[] = "/tmp/qv-office-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    // The library keeps its office profiles and lock here, so that the test sees what is left.
    temp_ = work_ + "/tmp";
    ASSERT_EQ(mkdir(temp_.c_str(), 0700), 0);
    setenv("TMPDIR", temp_.c_str(), 1);

    std::ofstream(work_ + "/report.md")
        << "# Quarterly Report\n\nRevenue grew in every region this quarter.\n\n"
           "## Regions\n\n| Region | Growth |\n|--------|--------|\n| North | 12% |\n"
           "| South | 9% |\n\n- first item\n- second item\n";
    ASSERT_EQ(std::system(("pandoc " + Quoted(work_ + "/report.md") + " -o " +
                           Quoted(work_ + "/report.docx"))
                              .c_str()),
              0);
    // The other formats are saved by the office itself, with a profile of their own.
    std::string profile = "file://" + work_ + "/convert-profile";
    for (const char *format : {"odt", "doc", "rtf"}) {
      std::string cmd = std::string(kOffice) + " -env:UserInstallation=" + Quoted(profile) +
                        " --headless --convert-to " + format + " --outdir " + Quoted(work_) +
                        " " + Quoted(work_ + "/report.docx") + " >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << format;
    }
    std::system(("rm -rf " + Quoted(work_ + "/convert-profile")).c_str());

    std::string path = std::string(out) + "/libquorvane.so";
    lib_.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_.handle, nullptr) << dlerror();
    *reinterpret_cast<void **>(&lib_.html) = dlsym(lib_.handle, "Html");
    *reinterpret_cast<void **>(&lib_.set_handler) = dlsym(lib_.handle, "QuorvaneSetDialogHandler");
    *reinterpret_cast<void **>(&lib_.last_error) = dlsym(lib_.handle, "QuorvaneLastError");
    ASSERT_TRUE(lib_.html != nullptr && lib_.set_handler != nullptr && lib_.last_error != nullptr);
    lib_.set_handler(&Capture, nullptr);
  }

  static void TearDownTestSuite() {
    if (!work_.empty()) std::system(("rm -rf " + Quoted(work_)).c_str());
  }

  void SetUp() override {
    if (lib_.html == nullptr) GTEST_SKIP() << "the office or pandoc is not installed";
    std::lock_guard<std::mutex> lock(shown_mutex);
    shown.clear();
  }

  // After every call: no office runs with one of our profiles, no profile is left, and no pipe
  // of an office started here is left in /tmp (where the office makes its pipes whatever
  // TMPDIR says, and leaves them when it is killed).
  void TearDown() override {
    if (lib_.html == nullptr) return;
    EXPECT_TRUE(ProcessesMentioning(temp_ + "/qvoffice-").empty());
    for (const std::string &name : Entries(temp_))
      EXPECT_NE(name.find(".lock"), std::string::npos) << "left behind: " << name;
    const std::string ours = OurPipePrefix();
    for (const std::string &name : Entries("/tmp"))
      EXPECT_NE(name.rfind(ours, 0), 0u) << "left behind: /tmp/" << name;
  }

  // The start of the names of the pipes our offices accept on, in /tmp.
  static std::string OurPipePrefix() {
    return "OSL_PIPE_" + std::to_string(geteuid()) + "_qvoffice-" + std::to_string(getpid()) + "-";
  }

  static std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(shown_mutex);
    return shown;
  }

  static void ExpectHtmlOfTheReport(const std::string &html_path) {
    std::string html = ReadAll(html_path);
    EXPECT_NE(html.find("Quarterly Report"), std::string::npos);
    EXPECT_NE(html.find("<h1"), std::string::npos);
    EXPECT_NE(html.find("Revenue grew"), std::string::npos);
    EXPECT_NE(html.find("<table"), std::string::npos);
    EXPECT_NE(html.find("North"), std::string::npos);
    EXPECT_NE(html.find("<li"), std::string::npos);
    EXPECT_NE(html.find("second item"), std::string::npos);
  }

  static void UsedAndLeftRunning();  // office_sharing_test.cc

  inline static Library lib_;
  inline static std::string work_;
  inline static std::string temp_;
};

}  // namespace qv::testing

#endif  // QV_TESTS_CONVERT_OFFICE_DOCUMENTS_FIXTURE_H
