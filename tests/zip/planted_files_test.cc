// Guards the archive reader against what another user can leave in its way (POSIX only: FIFOs,
// devices, symbolic links and modes): a FIFO or a device named as the archive or found as a part
// is refused at once as a file that does not exist; the joined file is made privately (0600),
// exclusively and never through a link, a named output beside its name and renamed over it; a
// path that starts with two slashes is an ordinary path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "archive_fixtures.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "zip/archive/reader_messages.h"
#include "zip/core/zip_base.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgCreateOutput;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgLocalSignature;
using zip::reader_message::kMsgNoTempFile;

namespace fs = std::filesystem;

// What the command line says of a FIFO or a device where an archive or a part should be: the
// component refuses it as a missing input (11001), which -v shows beside the reason.
const char kMissing[] = "could not be opened: not a regular file (11001: Input file does not exist)";

std::string Quorvane() {
  const char *out = std::getenv("QV_OUT");
  return std::string(out != nullptr ? out : ".") + "/quorvane";
}

// Runs the command-line host in dir under a time limit, so that a command waiting on a FIFO
// fails (status 124) instead of holding up the suite; standard error goes to err.txt.
int RunHost(const ScratchDir &dir, const std::string &args) {
  return Shell(dir.Path(), "timeout 30 " + Quorvane() + " " + args + " > out.txt 2> err.txt");
}

// Runs check in a child process that is ended after 30 seconds: true when it returned true in
// time.
bool InTime(const std::function<bool()> &check) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MakeFifo(const std::string &path) {
  std::error_code ec;
  fs::remove(path, ec);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

unsigned ModeOf(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// A one-part set (spanning marker, compatible name).
std::string OnePartSet() {
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "one.txt", .data = "first entry", .host = 3});
  a.entries.push_back({.name = "two.txt", .data = std::string(5000, 't'), .host = 3});
  return testzip::Build(a);
}

// Sets the umask for a scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PlantedFiles, FifoOrDeviceNamedAsTheArchiveIsRefusedAtOnce) {
  ScratchDir dir;
  MakeFifo(dir / "fifo.zip");
  ASSERT_EQ(::symlink("/dev/null", (dir / "device.zip").c_str()), 0);
  fs::create_directory(dir / "dest");
  for (const char *name : {"fifo.zip", "device.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunHost(dir, std::string("list -v ") + name), 1);
    EXPECT_NE(ReadAll(dir / "err.txt").find(kMissing), std::string::npos) << ReadAll(dir / "err.txt");
    EXPECT_EQ(RunHost(dir, std::string("join -v ") + name + " j.zip"), 1);
    EXPECT_NE(ReadAll(dir / "err.txt").find(kMissing), std::string::npos) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "j.zip"));
    int unzip = RunHost(dir, std::string("unzip ") + name + " dest '*.*'");
    EXPECT_NE(unzip, 124);
    EXPECT_NE(unzip, 0);
    EXPECT_TRUE(fs::is_empty(dir / "dest"));
  }
  // The reader and the platform's opening, each in a child that may not wait.
  std::string fifo = dir / "fifo.zip";
  EXPECT_TRUE(InTime([&] {
    RecordingWorker r;
    r.worker.AssignZipFileName(fifo);
    return r.worker.ErrorCode == kMsgInputMissing && r.Has(kMsgInputMissing) && r.worker.DirEntries.empty();
  }));
  EXPECT_TRUE(InTime([&] { return platform::OpenFileRead(fifo) == platform::kInvalidFile; }));
  EXPECT_TRUE(InTime([&] {
    try {
      platform::ReadWholeFile(fifo);
    } catch (const EFOpenError &) {
      return true;
    }
    return false;
  }));
}

TEST(PlantedFiles, FifoFoundAsASplitPartIsRefusedAtOnce) {
  // zip -s's set whose directory starts on an earlier part.
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "split_set_with_comment"));
  std::string last = ReadAll(dir / "set.zip");
  std::size_t end = last.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  unsigned directory_part = Get16(last, end + 6);
  ASSERT_LT(directory_part, Get16(last, end + 4));
  char name[16];
  std::snprintf(name, sizeof name, "set.z%02u", directory_part + 1);
  for (const std::string &part : {std::string(name), std::string("set.z01")}) {
    SCOPED_TRACE(part);
    fs::rename(dir / part, dir / "kept");
    MakeFifo(dir / part);
    if (part == name) {
      EXPECT_EQ(RunHost(dir, "list -v set.zip"), 1);
      EXPECT_NE(ReadAll(dir / "err.txt").find(kMissing), std::string::npos) << ReadAll(dir / "err.txt");
    }
    EXPECT_EQ(RunHost(dir, "join -v set.zip j.zip"), 1);
    EXPECT_NE(ReadAll(dir / "err.txt").find(kMissing), std::string::npos) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "j.zip"));
    std::string set = dir / "set.zip";
    EXPECT_TRUE(InTime([&] {
      RecordingWorker r;
      r.worker.SpanOptions = 1u << zip::spCompatName;
      std::string out = dir / "j.zip";
      return r.worker.ReadSpan(set, out) == -7 && r.worker.ErrorCode == kMsgInputMissing && out.empty();
    }));
    fs::remove(dir / part);
    fs::rename(dir / "kept", dir / part);
  }
}

// The join into a temporary name: the file is the owner's alone and its name cannot be told
// beforehand.
TEST(PlantedFiles, TemporaryJoinIsPrivate) {
  ScopedUmask mask(022);
  ScratchDir dir;
  WriteAll(dir / "c.zip", OnePartSet());
  std::vector<std::string> names;
  for (int run = 0; run < 2; ++run) {
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.TempDir = dir.Path();
    std::string out = dir.Path() + "/";
    ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0) << r.worker.ErrorMessage;
    EXPECT_EQ(ModeOf(out), 0600u) << out;
    ExpectPeersRead(out);
    names.push_back(out);
    fs::remove(out);
  }
  EXPECT_NE(names[0], names[1]);
}

// Links to a victim planted at names the join may pick in the temporary directory.
class PlantedLinks {
 public:
  PlantedLinks(const std::string &dir, const std::string &extension, bool every_other, std::string victim)
      : victim_(std::move(victim)) {
    WriteAll(victim_, "precious");
    for (unsigned n = every_other ? 2 : 1; n <= 0xFFFF; n += every_other ? 2 : 1) {
      char file[32];
      std::snprintf(file, sizeof file, "/zip%X%s", n, extension.c_str());
      links_.push_back(dir + file);
      if (::symlink(victim_.c_str(), links_.back().c_str()) != 0) ADD_FAILURE() << links_.back();
    }
  }
  // The victim is as it was and every link is still a link to it.
  void ExpectUntouched() const {
    EXPECT_EQ(ReadAll(victim_), "precious");
    std::size_t links = 0;
    for (const std::string &l : links_) links += fs::is_symlink(l) ? 1 : 0;
    EXPECT_EQ(links, links_.size());
  }

 private:
  std::string victim_;
  std::vector<std::string> links_;
};

TEST(PlantedFiles, LinksAtTheTemporaryNamesAreNeverFollowed) {
  ScopedUmask mask(022);
  struct Case {
    const char *what;
    const char *extension;
    bool every_other;
    std::int32_t result;
    std::int32_t error;
  } cases[] = {
      // Every name the join could pick is taken: it fails, and writes nowhere.
      {"links at every .zip name", ".zip", false, -7, kMsgCreateOutput},
      // Half of them: another name is taken, and the join succeeds there.
      {"links at every other .zip name", ".zip", true, 0, 0},
      // The names tried for a free number: none is free, so there is no temporary name.
      {"links at every .tmp name", ".tmp", false, -7, kMsgNoTempFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAll(dir / "c.zip", OnePartSet());
    fs::create_directory(dir / "temp");
    PlantedLinks links(dir / "temp", c.extension, c.every_other, dir / "victim");
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.TempDir = dir / "temp";
    std::string out = dir.Path() + "/";
    EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), c.result);
    EXPECT_EQ(r.worker.ErrorCode, c.error) << r.worker.ErrorMessage;
    links.ExpectUntouched();
    if (c.result == 0) {
      EXPECT_FALSE(fs::is_symlink(out));
      EXPECT_EQ(ModeOf(out), 0600u);
      ExpectPeersRead(out);
    }
  }
  // MakeTempFileName itself, with every number's probe name planted: no name, nothing written.
  ScratchDir dir;
  fs::create_directory(dir / "temp");
  PlantedLinks links(dir / "temp", ".tmp", false, dir / "victim");
  zip::TZipBase base;
  base.TempDir = dir / "temp";
  std::string name = "unchanged";
  base.MakeTempFileName("", "", name);
  EXPECT_EQ(name, "unchanged");
  links.ExpectUntouched();
}

// A named output is written as a private file beside it and renamed over the name at the end: a
// link left at the name is replaced, never written through, and nothing else stays behind.
TEST(PlantedFiles, NamedOutputReplacesALinkAtItsName) {
  ScopedUmask mask(022);
  ScratchDir dir;
  WriteAll(dir / "c.zip", OnePartSet());
  WriteAll(dir / "n001.zip", OnePartSet());  // the same set under a numbered name
  for (bool command_line : {false, true}) {
    SCOPED_TRACE(command_line ? "quorvane join" : "ReadSpan");
    std::error_code ec;
    fs::remove(dir / "out.zip", ec);
    // A dangling link: the output's name seems free, and writing through the link would make
    // a file where the link points.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out.zip").c_str()), 0);
    if (command_line) {
      EXPECT_EQ(RunHost(dir, "join n.zip out.zip"), 0) << ReadAll(dir / "err.txt");
    } else {
      RecordingWorker r;
      r.worker.SpanOptions = 1u << zip::spCompatName;
      r.worker.HowToDelete = zip::htdFinal;
      std::string out = dir / "out.zip";
      ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0) << r.worker.ErrorMessage;
      EXPECT_EQ(out, dir / "out.zip");
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_FALSE(fs::is_symlink(dir / "out.zip"));
    EXPECT_EQ(ModeOf(dir / "out.zip"), 0644u);  // as any new file under the umask
    ExpectPeersRead(dir / "out.zip");
  }
  // A failed join leaves neither the output nor its private file.
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "one.txt", .data = "first entry", .host = 3});
  a.entries.push_back({.name = "two.txt", .data = "second entry", .host = 3});
  testzip::Layout lay;
  std::string bad = testzip::Build(a, &lay);
  bad[lay.local[1]] = 'X';  // found once the output is being written
  WriteAll(dir / "bad.zip", bad);
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  std::string out = dir / "failed.zip";
  EXPECT_EQ(r.worker.ReadSpan(dir / "bad.zip", out), -7);
  EXPECT_EQ(r.worker.ErrorCode, kMsgLocalSignature);
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string()[0] == '.' || e.path().filename() == "failed.zip")
      left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// POSIX reads "//tmp/a.zip" as "/tmp/a.zip"; only Windows has network names.
TEST(PlantedFiles, TwoLeadingSlashesAreAnOrdinaryPath) {
  ScratchDir dir;
  ASSERT_EQ(dir.Path()[0], '/');
  WriteAll(dir / "a.zip", testzip::Build(testzip::Archive{.entries = {{.name = "inside.txt", .data = "inside", .host = 3}}}));
  std::string doubled = "/" + dir / "a.zip";
  RecordingWorker r;
  r.worker.AssignZipFileName(doubled);
  EXPECT_EQ(r.worker.ErrorCode, 0) << r.worker.ErrorMessage;
  EXPECT_EQ(r.worker.EntryCount(), 1);
  fs::create_directory(dir / "dest");
  EXPECT_EQ(RunHost(dir, "list '" + doubled + "'"), 0) << ReadAll(dir / "err.txt");
  EXPECT_NE(ReadAll(dir / "out.txt").find("inside.txt"), std::string::npos);
  EXPECT_EQ(RunHost(dir, "unzip '" + doubled + "' '/" + dir / "dest' '*.*'"), 0) << ReadAll(dir / "err.txt");
  EXPECT_EQ(ReadAll(dir / "dest/inside.txt"), "inside");
}

}  // namespace
}  // namespace qv::testing
