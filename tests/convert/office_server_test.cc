// The office server module behind the word processor's wrappers: the save formats and their
// filters, the version text, the active document, and the failures of members called out of
// order or with arguments the server refuses; office pipes that another user holds.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/exceptions.h"
#include "tmp_of_its_own.h"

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

// The socket of an office pipe, where the office makes it.
std::string PipePath(const std::string &name) {
  return "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + name;
}

constexpr uid_t kNobody = 65534;

// Another user listening on office pipes, in a child process: it accepts every connection and
// tells the parent, one byte a read, whatever it is sent. Its sockets are chowned to nobody
// (a stranger's files), or the child itself runs as nobody on sockets the parent's user owns.
class Stranger {
 public:
  enum Kind { kStrangersSocket, kStrangersProcess };

  Stranger(const std::vector<std::string> &paths, Kind kind) : paths_(paths) {
    int report[2];
    if (pipe(report) != 0) return;
    std::vector<sockaddr_un> addrs(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      unlink(paths[i].c_str());
      addrs[i].sun_family = AF_UNIX;
      std::strncpy(addrs[i].sun_path, paths[i].c_str(), sizeof addrs[i].sun_path - 1);
    }
    std::vector<pollfd> fds;
    fds.reserve(paths.size() + 64);  // the child allocates nothing
    pid_ = fork();
    if (pid_ == 0) {  // only system calls from here
      close(report[0]);
      for (size_t i = 0; i < addrs.size(); ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addrs[i]), sizeof addrs[i]) != 0)
          _exit(1);
        if (kind == kStrangersSocket && chown(addrs[i].sun_path, kNobody, kNobody) != 0) _exit(1);
        fds.push_back({fd, POLLIN, 0});
      }
      if (kind == kStrangersProcess && (setresgid(kNobody, kNobody, kNobody) != 0 ||
                                        setresuid(kNobody, kNobody, kNobody) != 0))
        _exit(1);
      for (pollfd &p : fds)
        if (listen(p.fd, 16) != 0) _exit(1);
      if (write(report[1], "R", 1) != 1) _exit(1);
      while (poll(fds.data(), fds.size(), -1) >= 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
          if ((fds[i].revents & POLLIN) == 0) continue;
          if (i < addrs.size()) {
            int c = accept(fds[i].fd, nullptr, nullptr);
            if (c >= 0 && fds.size() == fds.capacity()) close(c);
            else if (c >= 0) fds.push_back({c, POLLIN, 0});
          } else {
            char buf[4096];
            if (read(fds[i].fd, buf, sizeof buf) > 0) {
              if (write(report[1], "D", 1) != 1) _exit(1);
            } else {
              close(fds[i].fd);  // the other end closed: nothing more from it
              fds[i].fd = -1;
            }
          }
        }
      }
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
    char c = 0;
    ready_ = pid_ > 0 && read(report_, &c, 1) == 1 && c == 'R';
  }

  ~Stranger() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) close(report_);
    for (const std::string &p : paths_) unlink(p.c_str());
  }

  bool Ready() const { return ready_; }

  // Whether anything was sent to the stranger's sockets.
  bool WasSentAnything() {
    pollfd p{report_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  std::vector<std::string> paths_;
  pid_t pid_ = -1;
  int report_ = -1;
  bool ready_ = false;
};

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

// A batch closes each document after its save: a closed document is gone from the office, the
// next one opens in the same office, and Quit ends it with nothing of the closed one left.
TEST_F(OfficeServer, AClosedDocumentIsGoneAndTheNextOpensInTheSameOffice) {
  cv::TWordServer word;
  am::Variant omitted = am::Variant::Omitted();
  am::Variant no = am::Variant::Bool(false);
  am::Variant doc = am::Variant::String(am::AnsiToWide(work_ + "/doc.docx"));
  am::Variant format = am::Variant::Int(8);
  for (int round = 0; round < 2; ++round) {
    auto documents = word.Documents();
    auto opened = cv::DocumentsOpen(documents.Get(), doc, omitted, omitted, no, omitted, omitted,
                                    omitted, omitted, omitted, omitted);
    ASSERT_TRUE(opened);
    auto active = word.ActiveDocument();
    std::string path = work_ + "/closed-" + std::to_string(round) + ".html";
    am::Variant out = am::Variant::String(am::AnsiToWide(path));
    cv::DocumentSaveAs(active.Get(), out, format, omitted, omitted, omitted, omitted, omitted,
                       omitted, omitted, omitted, omitted);
    EXPECT_NE(ReadAll(path).find("A paragraph."), std::string::npos);
    cv::DocumentClose(opened.Get(), no, omitted, omitted);
    try {
      word.ActiveDocument();
      ADD_FAILURE() << "a closed document is still active";
    } catch (const qv::EOleException &e) {
      EXPECT_EQ(e.Message(), "No document is open.");
    }
    try {
      cv::DocumentSaveAs(active.Get(), out, format, omitted, omitted, omitted, omitted, omitted,
                         omitted, omitted, omitted, omitted);
      ADD_FAILURE() << "a closed document was saved";
    } catch (const qv::EOleException &e) {
      EXPECT_EQ(e.Message(), "The document is no longer open.");
    }
    EXPECT_THROW(cv::DocumentClose(opened.Get(), no, omitted, omitted), qv::EOleException);
  }
  word.Quit(omitted, omitted, omitted);
  EXPECT_FALSE(OfficeOfThisProcessRuns());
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

// Another user listening on this system's pipe is not taken for the running office, and one who
// holds names a private office could get does not stop it: the conversion starts a private
// office at once and nothing of it reaches the stranger.
TEST_F(OfficeServer, PipesOfAnotherUserAreNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's sockets needs root";
  // The private names as a process could pick them from its own number and a count.
  std::vector<std::string> private_names;
  for (int i = 0; i < 64; ++i)
    private_names.push_back(PipePath("qvoffice-" + std::to_string(getpid()) + "-" +
                                     std::to_string(i)));
  struct Case {
    const char *what;
    std::vector<std::string> paths;
    Stranger::Kind kind;
  };
  const Case cases[] = {
      {"a stranger's socket on the system pipe", {PipePath("qvoffice")}, Stranger::kStrangersSocket},
      {"a stranger listening on the system pipe", {PipePath("qvoffice")}, Stranger::kStrangersProcess},
      {"a stranger's sockets at private names", private_names, Stranger::kStrangersSocket},
  };
  // Only this test's conversions meet the stranger, and only the stranger meets them.
  WithTmpOfItsOwn(work_, [&] {
    am::Variant omitted = am::Variant::Omitted();
    am::Variant no = am::Variant::Bool(false);
    am::Variant doc = am::Variant::String(am::AnsiToWide(work_ + "/doc.docx"));
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Stranger stranger(c.paths, c.kind);
      ASSERT_TRUE(stranger.Ready());
      cv::TWordServer word;
      word.Connect();
      EXPECT_TRUE(OfficeOfThisProcessRuns());  // a private office
      auto documents = word.Documents();
      cv::DocumentsOpen(documents.Get(), doc, omitted, omitted, no, omitted, omitted, omitted,
                        omitted, omitted, omitted);
      EXPECT_FALSE(word.Version().empty());
      word.Quit(omitted, omitted, omitted);
      EXPECT_FALSE(stranger.WasSentAnything());
      EXPECT_FALSE(OfficeOfThisProcessRuns());
    }
  });
}

}  // namespace
