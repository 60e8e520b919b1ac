// Nothing of an office is left behind: one that stops answering is ended within the bound, one
// killed in the middle leaves none of its temporary files, and profiles left by ended processes
// are removed at the next start, with the pipes their offices left.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "office_documents_fixture.h"

namespace qv::testing {
namespace {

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
  // The pipes its office listed in it: removed when they are the office's sockets, kept when not.
  const std::string pipe = "/tmp/" + OurPipePrefix() + "stale";
  const std::string not_a_socket = "/tmp/" + OurPipePrefix() + "stale-file";
  const std::string other_socket = work_ + "/not-an-office-pipe";
  for (const std::string &path : {pipe, other_socket}) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
    close(fd);
  }
  std::ofstream(not_a_socket) << "x";
  std::ofstream(stale + "/sockets") << pipe << "\n" << not_a_socket << "\n" << other_socket << "\n";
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
  EXPECT_FALSE(Exists(pipe));
  EXPECT_TRUE(Exists(not_a_socket));
  EXPECT_TRUE(Exists(other_socket));
  std::remove(not_a_socket.c_str());
  std::remove(other_socket.c_str());
  for (const std::string &kept : {live, unowned, other, linked, target + "/owner"})
    EXPECT_TRUE(Exists(kept)) << kept;
  if (!foreign.empty()) {
    EXPECT_TRUE(Exists(foreign));
  }
  for (const std::string &dir : {live, unowned, other, linked, foreign})
    if (!dir.empty()) std::system(("rm -rf " + Quoted(dir)).c_str());
}

}  // namespace
}  // namespace qv::testing
