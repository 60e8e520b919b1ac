// Conversions that share the office: calls in a row and from several threads work, and a running
// office on this system's pipe is used and left running.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "office_documents_fixture.h"
#include "tmp_of_its_own.h"

extern char **environ;

namespace qv::testing {
namespace {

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

// The user's own office, accepting on this system's pipe with a document of the user's open, is
// used for conversion after conversion and left running with that document open.
TEST_F(OfficeDocuments, ARunningOfficeOnTheSystemPipeIsUsedAndLeftRunning) {
  WithTmpOfItsOwn(work_, [] { UsedAndLeftRunning(); });
}

}  // namespace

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

}  // namespace qv::testing
