// quorvane unzip: the Unzip chore's steps on one zip component, with a progress bar on a
// terminal, the component's messages on standard error and passwords asked on the terminal or
// read from a file.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "library/library.h"
#include "platform/exceptions.h"
#include "zip/core/facade/zip_component.h"

namespace qv::tools {
namespace {

// Reads one line from the terminal with echo off. False when there is no terminal.
bool AskTerminal(const std::string &prompt, std::string &answer) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  bool have_tc = tcgetattr(fd, &saved) == 0;
  if (have_tc) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!write(fd, prompt.data(), prompt.size());
  answer.clear();
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r') answer.push_back(c);
  (void)!write(fd, "\n", 1);
  if (have_tc) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  return true;
}

bool ReadPasswordFile(const std::string &path, std::string &password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// Draws "[#####     ] items i/n  bytes" on standard error, at most every 100 ms.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Finish(); }

  void Update(uint32_t item, uint32_t items, int64_t done, int64_t total, bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr int kWidth = 30;
    int filled = total > 0 ? static_cast<int>(done * kWidth / total) : 0;
    if (filled > kWidth) filled = kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    std::fprintf(stderr, "\r[%s] %u/%u items  %.1f/%.1f MB", bar.c_str(), item, items,
                 done / 1048576.0, total / 1048576.0);
    std::fflush(stderr);
    drawn_ = true;
  }
  // Clears the bar's line so that a message starts on a clean line.
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
  }
  void Finish() {
    Clear();
    enabled_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

constexpr const char *kUsage = "ARCHIVE DESTDIR SPEC [--password-file FILE]";
constexpr const char *kSummary =
    "Extract the entries of ARCHIVE matching SPEC (\"*.*\" for all) into DESTDIR, keeping stored "
    "directories and replacing existing files. A password is asked on the terminal, or read from "
    "the first line of FILE; it is never taken from the command line. Exit status 0 only when no "
    "error was reported.";

int Run(const std::vector<std::string> &args);
const Command kCommand{"unzip", kUsage, kSummary, Run};
Registrar registrar(kCommand);

int Run(const std::vector<std::string> &args) {
  if (WantsHelp(args)) {
    PrintUsage(kCommand);
    return 0;
  }
  std::vector<std::string> positional;
  std::string password_file;
  bool have_password_file = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password-file") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "quorvane unzip: --password-file needs a FILE\n");
        return 2;
      }
      password_file = args[++i];
      have_password_file = true;
    } else if (args[i].rfind("--", 0) == 0) {
      std::fprintf(stderr, "quorvane unzip: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr, "usage: quorvane unzip %s\n", kUsage);
    return 2;
  }
  std::string file_password;
  if (have_password_file && !ReadPasswordFile(password_file, file_password)) {
    std::fprintf(stderr, "quorvane unzip: cannot read password file '%s'\n",
                 password_file.c_str());
    return 2;
  }

  bool failed = false;
  ProgressBar bar(isatty(STDERR_FILENO) != 0);
  auto zc = std::make_unique<zip::TZipComponent>(nullptr);
  // The command line prints what the component reports instead of showing message boxes, and
  // answers password requests itself, so that it never waits without a terminal.
  zc->Unattended = true;
  zc->OnMessage = [&](zip::TObject *, int32_t code, const std::string &message) {
    bar.Clear();
    if (code != 0) failed = true;
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  zc->OnProgressDetails = [&](zip::TObject *, zip::TProgressDetails &details) {
    // Every kind but item bytes redraws at once; item bytes at most every 100 ms.
    bool force = details.ProgressKind != zip::ptItemBytes;
    bar.Update(static_cast<uint32_t>(details.ItemIndex), details.BatchFiles, details.BatchDone,
               details.BatchBytes, force);
  };
  zc->OnPasswordError = [&](zip::TObject *, bool, std::string &new_password,
                            const std::string &for_file, uint32_t &, zip::TMsgDlgBtn &action) {
    bar.Clear();
    std::string answer;
    if (have_password_file || !AskTerminal("Password for " + for_file + ": ", answer) ||
        answer.empty()) {
      action = zip::mbCancel;  // no (further) password: the entry is skipped
      return;
    }
    new_password = answer;
  };
  if (have_password_file) zc->SetPassword(file_password);

  try {
    library::UnzipWith(*zc, positional[0], positional[1], positional[2]);
  } catch (const Exception &e) {
    bar.Clear();
    std::fprintf(stderr, "quorvane unzip: %s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  bar.Finish();
  std::fprintf(stdout, "%d entries extracted\n", zc->Worker().ExtractedCount);
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace qv::tools
