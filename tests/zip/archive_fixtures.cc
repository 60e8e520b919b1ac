// Archive test fixtures.
#include "archive_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "tool_archives.h"

namespace qv::testing {

namespace {
// The suites never wait for a person: a dialog that no handler of the test answers (a report
// of the zip component, say) is answered as the headless presenter answers it, whether a
// terminal (POSIX) or a display (Windows, where it would be a real window) is at hand.
int AnswerUnattended(void *, const QuorvaneDialog *dialog) {
  std::fprintf(stderr, "dialog: %s: %s\n", dialog->title, dialog->message);
  // The cancel button is tried before the default one, and a button counts only if its index is
  // not negative and its bit is set in the buttons mask. With buttons 0x5 and cancel_button 1, 5
  // >> 1 is 2 and its low bit is clear, so the default button is tried next.
  for (int button : {dialog->cancel_button, dialog->default_button}) {
    if (button >= 0 && (dialog->buttons >> button & 1u)) return platform::ButtonResult(button);
  }
  return QUORVANE_RESULT_OK;
}
class UnattendedDialogs : public ::testing::Environment {
  void SetUp() override { platform::SetDialogHandler(AnswerUnattended, nullptr); }
  void TearDown() override { platform::SetDialogHandler(nullptr, nullptr); }
};
// Initialising this namespace-scope constant registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *const kUnattendedDialogs = ::testing::AddGlobalTestEnvironment(new UnattendedDialogs);
}  // namespace

ScratchDir::ScratchDir() {
#ifdef _WIN32
  std::string pattern = std::filesystem::temp_directory_path().string() + "qv-archive-XXXXXX";
#else
  // An unset TMPDIR and an empty one both fall back to /tmp.
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qv-archive-XXXXXX";
#endif
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; the
  // directory then simply stays behind.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Gives the command's exit status, or -1 when it did not exit normally. The directory is put in
// single quotes, so it may hold spaces but no single quote; if cd fails, the command is not run
// and the status is nonzero.
int Shell(const std::string &dir, const std::string &command) {
#ifdef _WIN32
  ADD_FAILURE() << "no shell tools in a Windows run: " << command << " (in " << dir << ")";
  return -1;
#else
  std::string line = "cd '" + dir + "' && " + command;
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Collects standard output only and drops the exit status, so a failing command looks like one
// that printed little or nothing.
std::string ShellOutput(const std::string &dir, const std::string &command) {
#ifdef _WIN32
  Shell(dir, command);
  return {};
#else
  std::string line = "cd '" + dir + "' && " + command;
  FILE *p = ::popen(line.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
#endif
}

bool MakeToolArchives(const ScratchDir &dir, const std::string &recipe) {
  return tool_archives::Make(dir.Path(), recipe);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

platform::FileStamp StampOf(const std::string &path) {
  platform::FileStamp s;
  platform::GetPathStamp(path, s);
  return s;
}

// Overwrites bytes already in the string, low byte first: 0x1234 is stored as 34 12. The string
// must reach at least to at + 1, since nothing grows it.
void Put16(std::string &b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
std::uint16_t Get16(const std::string &b, std::size_t at) {
  // Without the unsigned char casts, a byte such as 0x80 could be sign-extended and set the whole
  // high half of the result.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t Get32(const std::string &b, std::size_t at) {
  // The upper half is widened before the shift, because 0x8000 << 16 does not fit a signed 32-bit
  // int.
  return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

// The handlers capture this, so the object must stay at its address while the worker can call
// them. They are set before SwitchActive, so that anything reported during activation is recorded
// too.
RecordingWorker::RecordingWorker() {
  worker.Unattended = true;
  worker.OnMessage = [this](zip::TObject *, std::int32_t code, const std::string &text) {
    if (code != 0)
      messages.push_back(code);
    else
      status.push_back(text);
  };
  worker.OnDirUpdate = [this](zip::TObject *) { ++dir_updates; };
  worker.OnNewName = [this](zip::TObject *, std::int32_t seq, zip::ZipDirEntry) { seq_numbers.push_back(seq); };
  // Only counts the call and leaves the reference arguments as the worker passed them.
  worker.OnZipDialog = [this](zip::TObject *, const std::string &, std::string &, std::int32_t &, zip::TMsgDlgButtons) {
    ++dialogs;
  };
  worker.SwitchActive(true);
}

bool RecordingWorker::Has(std::int32_t id) const {
  for (std::int32_t m : messages)
    if (m == id) return true;
  return false;
}

// Compares the stamp as well as the bytes, since a rewrite with identical content would show only
// in the stamp.
void RecordingWorker::ListUnchanged(const std::string &path) {
  std::string before = ReadAll(path);
  platform::FileStamp stamp = StampOf(path);
  worker.AssignZipFileName(path);
  EXPECT_EQ(ReadAll(path), before) << path;
  EXPECT_EQ(StampOf(path), stamp) << path;
}

std::string PythonListing(const std::string &path) {
#ifdef _WIN32
  return tool_archives::StoredListing(path, "python");
#else
  std::string script =
      "import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "  if not i.filename.endswith('/'): print(i.filename, i.file_size, i.CRC)\n"
      "print('testzip=%s' % z.testzip())\n";
  std::string dir = std::filesystem::path(path).parent_path().string();
  // The script is written beside the archive, so that directory must be writable and gains a
  // list.py.
  WriteAll(dir + "/list.py", script);
  return ShellOutput(dir, std::string(kPython) + " list.py '" + path + "'");
#endif
}

std::string BsdtarListing(const std::string &path) {
#ifdef _WIN32
  return tool_archives::StoredListing(path, "bsdtar");
#else
  std::string dir = std::filesystem::path(path).parent_path().string();
  return ShellOutput(dir, "bsdtar -tf '" + path + "' | grep -v '/$'");
#endif
}

// With an empty reference, only Python's own test of the archive is checked outside Windows.
// Otherwise both listings must match the reference's, and bsdtar must also extract every entry,
// because listing alone does not decode the data.
void ExpectPeersRead(const std::string &path, const std::string &reference) {
#ifdef _WIN32
  tool_archives::LeaveForThePeers(path, reference.empty() ? "" : PythonListing(reference),
                                  reference.empty() ? "" : BsdtarListing(reference));
#else
  std::string python = PythonListing(path);
  EXPECT_NE(python.find("testzip=None"), std::string::npos) << python;
  if (reference.empty()) return;
  ExpectSameListing(python, PythonListing(reference));
  ExpectSameListing(BsdtarListing(path), BsdtarListing(reference));
  EXPECT_EQ(Shell(std::filesystem::path(path).parent_path().string(), "bsdtar -xOf '" + path + "' > /dev/null"), 0);
#endif
}

void ExpectSameListing(const std::string &actual, const std::string &expected) {
  if (actual == expected) return;
  std::istringstream a(actual), e(expected);
  std::string la, le;
  int line = 1;
  while (true) {
    // Both streams are read on every pass, so the lines stay paired and a shorter listing shows as
    // <end>. Texts that differ only in a final newline pass.
    bool ga = static_cast<bool>(std::getline(a, la)), ge = static_cast<bool>(std::getline(e, le));
    if (!ga && !ge) break;
    if (!ga || !ge || la != le) {
      ADD_FAILURE() << "listings differ at line " << line << ":\n  actual:   " << (ga ? la : "<end>")
                    << "\n  expected: " << (ge ? le : "<end>");
      return;
    }
    ++line;
  }
}

// Builds the same text as PythonListing, so the two can be compared directly: sub\b.bin becomes
// sub/b.bin, followed by size and CRC. The closing testzip line is a constant, not a test made
// here; it matches only if Python found no bad entry.
std::string WorkerListing(const zip::TZipWorker &worker) {
  std::string out;
  for (const auto &e : worker.DirEntries) {
    std::string name = e->EntryName;
    for (char &c : name)
      if (c == '\\') c = '/';
    out += name + " " + std::to_string(e->UnpackedSize64) + " " + std::to_string(e->Crc32) + "\n";
  }
  return out + "testzip=None\n";
}

}  // namespace qv::testing
