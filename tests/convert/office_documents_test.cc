// Real documents through the library as a host loads it, with the office as the word processor:
// each format becomes HTML with its headings, paragraphs, table and list; names keep their bytes;
// failures end in the message box with the office's text, or the platform's for paths that
// cannot work, and the document is never its own output; no office, no profile and none of the
// office's temporary files is left behind, even by an office killed in the middle, and profiles
// left by ended processes are removed; calls in a row and from several threads work, and a
// running office on this system's pipe is used and left running.
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvane.h"
#include "tmp_of_its_own.h"

extern char **environ;

namespace {

const char *kOfficeBinary = "/usr/lib/libreoffice/program/soffice.bin";
const char *kOffice = "/usr/lib/libreoffice/program/soffice";

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Quotes a path of our own making for the shell of the fixture's set-up commands.
std::string Quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Processes whose command line mentions text (the office started under our temporary folder).
std::vector<int> ProcessesMentioning(const std::string &text) {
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

std::vector<std::string> Entries(const std::string &dir) {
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

std::mutex shown_mutex;
std::vector<std::string> shown;

int Capture(void *, const QuorvaneDialog *d) {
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

  // After every call: no office runs with one of our profiles and no profile is left.
  void TearDown() override {
    if (lib_.html == nullptr) return;
    EXPECT_TRUE(ProcessesMentioning(temp_ + "/qvoffice-").empty());
    for (const std::string &name : Entries(temp_))
      EXPECT_NE(name.find(".lock"), std::string::npos) << "left behind: " << name;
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

  static void UsedAndLeftRunning();

  static Library lib_;
  static std::string work_;
  static std::string temp_;
};

Library OfficeDocuments::lib_;
std::string OfficeDocuments::work_;
std::string OfficeDocuments::temp_;

TEST_F(OfficeDocuments, EachFormatBecomesHtml) {
  for (const char *format : {"docx", "odt", "doc", "rtf"}) {
    SCOPED_TRACE(format);
    std::string out = work_ + "/report-" + format + ".html";
    lib_.html((work_ + "/report." + format).c_str(), out.c_str());
    EXPECT_TRUE(Shown().empty()) << Shown().front();
    EXPECT_EQ(lib_.LastError(), "");
    ExpectHtmlOfTheReport(out);
  }
}

TEST_F(OfficeDocuments, PathsReachTheOfficeUnchanged) {
  // Blanks, quotes, characters beyond ASCII and a leading dash, in the document and the output.
  std::string dir = work_ + "/-odd 'dir' \"q\"";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string doc = dir + "/-r\xC3\xA9sum\xC3\xA9 $(x) ;.docx";
  std::ofstream(doc, std::ios::binary) << ReadAll(work_ + "/report.docx");
  std::string out = dir + "/out \xE2\x82\xAC `y`.html";
  lib_.html(doc.c_str(), out.c_str());
  EXPECT_TRUE(Shown().empty());
  ExpectHtmlOfTheReport(out);
}

TEST_F(OfficeDocuments, NamesThatAreNotUtf8KeepTheirBytes) {
  std::string dir = work_ + "/latin1";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string doc = dir + "/caf\xE9.docx";
  std::ofstream(doc, std::ios::binary) << ReadAll(work_ + "/report.docx");
  lib_.html(doc.c_str(), (dir + "/r\xE9sultat.html").c_str());
  EXPECT_TRUE(Shown().empty()) << Shown().front();
  ExpectHtmlOfTheReport(dir + "/r\xE9sultat.html");
  std::vector<std::string> names = Entries(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xE9.docx", "r\xE9sultat.html"}));
}

TEST_F(OfficeDocuments, FailuresEndInTheMessageBoxWithTheOfficesText) {
  std::ofstream(work_ + "/broken.docx", std::ios::binary) << ReadAll(work_ + "/report.docx").substr(0, 3000);
  // Paths that cannot work are refused with the platform's file messages, before any office is
  // started; the office's own failures keep its text.
  struct Case {
    std::string doc, out, text, cls;
  };
  const Case cases[] = {
      {work_ + "/missing.docx", work_ + "/missing.html", "No such file or directory",
       "EFOpenError"},
      {work_ + "/report.docx", work_ + "/no such dir/out.html", "No such file or directory",
       "EFCreateError"},
      {work_ + "/broken.docx", work_ + "/broken.html", "could not be opened", "EOle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.doc + " -> " + c.out);
    {
      std::lock_guard<std::mutex> lock(shown_mutex);
      shown.clear();
    }
    lib_.html(c.doc.c_str(), c.out.c_str());
    std::vector<std::string> s = Shown();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].rfind("Could not convert Word Document! (", 0), 0u) << s[0];
    EXPECT_NE(s[0].find(c.text), std::string::npos) << s[0];
    // The host that sees no message box is told its text, after the failure's class.
    std::string told = lib_.LastError();
    EXPECT_EQ(told.rfind(c.cls, 0), 0u) << told;
    EXPECT_TRUE(told.ends_with(": " + s[0])) << told;
    EXPECT_FALSE(Exists(c.out));
  }
  EXPECT_FALSE(Exists(work_ + "/no such dir"));
}

TEST_F(OfficeDocuments, TheDocumentIsNeverItsOwnOutput) {
  std::string doc = work_ + "/victim.docx";
  const std::string content = ReadAll(work_ + "/report.docx");
  std::ofstream(doc, std::ios::binary) << content;
  ASSERT_EQ(symlink(doc.c_str(), (work_ + "/victim-link.html").c_str()), 0);
  ASSERT_EQ(link(doc.c_str(), (work_ + "/victim-hard.html").c_str()), 0);
  for (const std::string &out : {work_ + "/./victim.docx", work_ + "/victim-link.html",
                                 work_ + "/victim-hard.html"}) {
    SCOPED_TRACE(out);
    {
      std::lock_guard<std::mutex> lock(shown_mutex);
      shown.clear();
    }
    lib_.html(doc.c_str(), out.c_str());
    std::vector<std::string> s = Shown();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], "Could not convert Word Document! (Cannot create file \"" + out +
                        "\". It is the document being converted)");
    EXPECT_EQ(ReadAll(doc), content);
  }
}

// The superuser converting onto a user's existing output leaves the file the user's: the office
// writes a new file in its place, which gets the old owner and group back.
TEST_F(OfficeDocuments, AReplacedOutputKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  const std::string out = work_ + "/users.html";
  std::ofstream(out) << "old";
  ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  lib_.html((work_ + "/report.odt").c_str(), out.c_str());
  EXPECT_TRUE(Shown().empty());
  ExpectHtmlOfTheReport(out);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(OfficeDocuments, CallsInARowAndFromSeveralThreads) {
  const std::string doc = work_ + "/report.odt";
  lib_.html(doc.c_str(), (work_ + "/row1.html").c_str());
  lib_.html(doc.c_str(), (work_ + "/row2.html").c_str());
  std::thread([&] { lib_.html(doc.c_str(), (work_ + "/thread1.html").c_str()); }).join();
  std::thread([&] { lib_.html(doc.c_str(), (work_ + "/thread2.html").c_str()); }).join();
  // Two at once are taken one after the other.
  std::thread a([&] { lib_.html(doc.c_str(), (work_ + "/both1.html").c_str()); });
  std::thread b([&] { lib_.html(doc.c_str(), (work_ + "/both2.html").c_str()); });
  a.join();
  b.join();
  EXPECT_TRUE(Shown().empty());
  for (const char *name : {"row1", "row2", "thread1", "thread2", "both1", "both2"})
    ExpectHtmlOfTheReport(work_ + "/" + name + ".html");
}

TEST_F(OfficeDocuments, AnOfficeThatStopsAnsweringIsEndedWithinTheBound) {
  // Freezes the first office the conversion starts; the second one (Quit's connection) runs.
  std::atomic<bool> done{false};
  std::atomic<int> frozen{0};
  std::thread freezer([&] {
    while (!done && frozen == 0) {
      std::vector<int> found = ProcessesMentioning(temp_ + "/qvoffice-");
      if (!found.empty() && kill(found[0], SIGSTOP) == 0) frozen = found[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto start = std::chrono::steady_clock::now();
  lib_.html((work_ + "/report.docx").c_str(), (work_ + "/frozen.html").c_str());
  auto took = std::chrono::steady_clock::now() - start;
  done = true;
  freezer.join();
  ASSERT_NE(frozen.load(), 0);
  std::vector<std::string> s = Shown();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NE(s[0].find("within 60 seconds"), std::string::npos) << s[0];
  EXPECT_LT(took, std::chrono::seconds(150));
  EXPECT_NE(kill(frozen, 0), 0);  // killed and reaped
}

// The office's temporary folders (lu*.tmp), in our temporary folder or in a profile's.
std::vector<std::string> OfficeTempFolders(const std::string &temp) {
  std::vector<std::string> found;
  auto scan = [&](const std::string &dir) {
    for (const std::string &n : Entries(dir))
      if (n.rfind("lu", 0) == 0 && n.ends_with(".tmp")) found.push_back(dir + "/" + n);
  };
  scan(temp);
  for (const std::string &n : Entries(temp))
    if (n.rfind("qvoffice-", 0) == 0) scan(temp + "/" + n + "/tmp");
  return found;
}

TEST_F(OfficeDocuments, AnOfficeKilledInTheMiddleLeavesNoTemporaryFiles) {
  // Kills the office as soon as it has made its temporary folder; the fixture's check after the
  // test then finds nothing of it left. The office is let run in short steps, so that it cannot
  // finish the conversion between two looks.
  std::atomic<bool> done{false};
  std::atomic<int> killed{0};
  std::thread killer([&] {
    while (!done && killed == 0) {
      std::vector<int> found = ProcessesMentioning(temp_ + "/qvoffice-");
      if (found.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      kill(found[0], SIGSTOP);
      if (!OfficeTempFolders(temp_).empty()) {
        if (kill(found[0], SIGKILL) == 0) killed = found[0];
      } else {
        kill(found[0], SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  lib_.html((work_ + "/report.docx").c_str(), (work_ + "/killed.html").c_str());
  done = true;
  killer.join();
  ASSERT_NE(killed.load(), 0);
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_TRUE(OfficeTempFolders(temp_).empty());
}

TEST_F(OfficeDocuments, ProfilesLeftByEndedProcessesAreRemovedAtTheNextStart) {
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  auto make_profile = [&](const std::string &dir, pid_t owner) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/user").c_str(), 0700), 0);
    std::ofstream(dir + "/user/registrymodifications.xcu") << "<x/>";
    if (owner > 0) std::ofstream(dir + "/owner") << owner << "\n";
  };
  const std::string stale = temp_ + "/qvoffice-Stale1";
  const std::string live = temp_ + "/qvoffice-Live01";      // this process's
  const std::string unowned = temp_ + "/qvoffice-NoOwnr";   // being made, or not ours
  const std::string other = temp_ + "/qvoffice-stale-other-name";
  const std::string target = work_ + "/link-target";
  const std::string linked = temp_ + "/qvoffice-Linked";  // a link, never followed
  make_profile(stale, ended);
  make_profile(live, getpid());
  make_profile(unowned, 0);
  make_profile(other, ended);
  make_profile(target, ended);
  ASSERT_EQ(symlink(target.c_str(), linked.c_str()), 0);
  std::string foreign;  // another user's, when we may give it one
  if (geteuid() == 0) {
    foreign = temp_ + "/qvoffice-Others";
    make_profile(foreign, ended);
    ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
  }

  lib_.html((work_ + "/report.docx").c_str(), (work_ + "/stale.html").c_str());
  EXPECT_TRUE(Shown().empty());
  ExpectHtmlOfTheReport(work_ + "/stale.html");
  EXPECT_FALSE(Exists(stale));
  for (const std::string &kept : {live, unowned, other, linked, target + "/owner"})
    EXPECT_TRUE(Exists(kept)) << kept;
  if (!foreign.empty()) {
    EXPECT_TRUE(Exists(foreign));
  }
  for (const std::string &dir : {live, unowned, other, linked, foreign})
    if (!dir.empty()) std::system(("rm -rf " + Quoted(dir)).c_str());
}

// The user's own office, accepting on this system's pipe with a document of the user's open, is
// used for conversion after conversion and left running with that document open.
TEST_F(OfficeDocuments, ARunningOfficeOnTheSystemPipeIsUsedAndLeftRunning) {
  WithTmpOfItsOwn(work_, [] { UsedAndLeftRunning(); });
}

void OfficeDocuments::UsedAndLeftRunning() {
  std::string profile = work_ + "/running-profile";
  std::string users = work_ + "/users.odt";
  std::ofstream(users, std::ios::binary) << ReadAll(work_ + "/report.odt");
  // The office marks a document it has open for editing with a lock file beside it.
  std::string users_lock = work_ + "/.~lock.users.odt#";
  // The user's office keeps its temporary files apart from the library's.
  std::string users_tmp = work_ + "/users-tmp";
  ASSERT_EQ(mkdir(users_tmp.c_str(), 0700), 0);
  std::vector<std::string> env_text;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0 && std::string(*e).rfind("PWD=", 0) != 0)
      env_text.emplace_back(*e);
  env_text.push_back("TMPDIR=" + users_tmp);
  // The launcher goes back to the folder it was started in, which must be in view under the
  // test's /tmp: a checkout or build under the machine's /tmp is not.
  env_text.push_back("PWD=" + work_);
  std::vector<char *> env;
  for (std::string &e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string installation = "-env:UserInstallation=file://" + profile;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);  // so that the office the launcher starts can be ended with it
    if (chdir(work_.c_str()) != 0) _exit(126);
    // Through the launcher, which starts the office again when its first start asks for it.
    execle(kOffice, kOffice, installation.c_str(), "--headless", "--invisible", "--nologo",
           "--norestore", "--accept=pipe,name=qvoffice;urp;", users.c_str(), (char *)nullptr,
           env.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // However the test ends, the user's office is ended after it, so that it does not stay on
  // the pipe; the launcher, not yet reaped, keeps the group's number ours until then.
  struct EndsTheOffice {
    pid_t pid;
    std::string profile;
    ~EndsTheOffice() {
      kill(-pid, SIGTERM);
      for (int i = 0; i < 200 && !ProcessesMentioning(profile).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ends_the_office{pid, profile};
  // Until it accepts on the pipe (its first start may restart once) and has the document open.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string socket = "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_qvoffice";
  while (!(Exists(socket) && Exists(users_lock)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Exists(socket));
  ASSERT_TRUE(Exists(users_lock));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::string out = work_ + "/running-" + std::to_string(i) + ".html";
    lib_.html((work_ + "/report.docx").c_str(), out.c_str());
    EXPECT_TRUE(Shown().empty()) << Shown().front();
    ExpectHtmlOfTheReport(out);
    EXPECT_NE(waitpid(pid, nullptr, WNOHANG), pid) << "the user's office was ended";
    EXPECT_TRUE(Exists(users_lock)) << "the user's document was closed";
    std::lock_guard<std::mutex> lock(shown_mutex);
    shown.clear();
  }
}

}  // namespace
