// Fixtures for the archive tests: scratch directories, the real archivers' sets
// (tests/tool_archives.sh), byte surgery on the crafted archives no tool writes (made with
// tests/support/zip_writer.h), and a worker that records what it reports.
#ifndef QV_TESTS_ZIP_ARCHIVE_FIXTURES_H
#define QV_TESTS_ZIP_ARCHIVE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "zip_writer.h"
#include "zip/engine/worker.h"

namespace qv::testing {

// A fresh directory under $TMPDIR (or /tmp; the system's temporary directory on Windows),
// removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &Path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command line in dir; returns its exit status. Output goes to the test log.
// POSIX only: a Windows run has none of the tools; the sets come from MakeToolArchives.
int Shell(const std::string &dir, const std::string &command);
// Runs a command and returns what it printed on standard output (POSIX only, as Shell).
std::string ShellOutput(const std::string &dir, const std::string &command);
// Makes the tools' set `recipe` of tests/tool_archives.sh in dir (made before a Windows run and
// copied). False, after a test failure, when it could not be made.
bool MakeToolArchives(const ScratchDir &dir, const std::string &recipe);
// The Debian python (with its standard library's zipfile), as the tests call it.
inline const char *kPython = "/usr/bin/python3";

std::string ReadAll(const std::string &path);
void WriteAll(const std::string &path, const std::string &bytes);
platform::FileStamp StampOf(const std::string &path);

void Put16(std::string &b, std::size_t at, std::uint16_t v);
void Put32(std::string &b, std::size_t at, std::uint32_t v);
std::uint16_t Get16(const std::string &b, std::size_t at);
std::uint32_t Get32(const std::string &b, std::size_t at);

// A worker set up as a host would: active, unattended, with recording handlers.
struct RecordingWorker {
  zip::TZipWorker worker;
  std::vector<std::int32_t> messages;  // ErrCode of every OnMessage with a non-zero code
  std::vector<std::string> status;     // texts of the OnMessage calls with code 0
  std::vector<std::int32_t> seq_numbers;
  int dir_updates = 0;
  int dialogs = 0;

  RecordingWorker();
  bool Has(std::int32_t id) const;
  // Lists path and checks that the read left the file as it was.
  void ListUnchanged(const std::string &path);
};

// What Python's zipfile says of an archive: one line per entry ("name size crc"), then
// "testzip=None" when every entry checks. On Windows only for an archive of a tools' set, as the
// build machine listed it.
std::string PythonListing(const std::string &path);
// The entries as bsdtar -tf names them, one a line (on Windows as PythonListing).
std::string BsdtarListing(const std::string &path);
// Expects Python's zipfile to read the archive at path and check every entry; with a reference
// archive (of a tools' set), also Python and bsdtar to list it as they list the reference, and
// bsdtar to extract every entry. A Windows run leaves the archive for the build machine's check
// after the run.
void ExpectPeersRead(const std::string &path, const std::string &reference = "");
// Expects two listings to be equal, showing only the first line that differs.
void ExpectSameListing(const std::string &actual, const std::string &expected);
// The worker's entries in PythonListing's form ("/" for "\").
std::string WorkerListing(const zip::TZipWorker &worker);

}  // namespace qv::testing

#endif  // QV_TESTS_ZIP_ARCHIVE_FIXTURES_H
