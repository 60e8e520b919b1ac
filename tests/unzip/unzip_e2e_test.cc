// Unzip end to end through the whole stack (component, worker, loader, the real engine) on
// archives made by real tools: every method and encryption the engine reads, passwords given
// through the dialog handler, split, numbered and spanned sets, and the failures that end in a
// dialog or pass to the caller.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "platform/dialog.h"
#include "platform/drives.h"
#include "platform/exceptions.h"
#include "quorvane.h"
#include "zip/component/zip_component.h"
#include "zipcrypto_archive.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every regular file under root, by relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path &root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto &e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Slurp(e.path());
  return out;
}

int Shell(const std::string &cmd) { return std::system(cmd.c_str()); }

// The dialogs the library showed, answered by a script: passwords for password dialogs, OK
// for everything else.
struct DialogLog {
  std::vector<QuorvaneDialog> seen;
  std::vector<std::string> messages;
  std::vector<std::string> passwords;  // answered in turn; empty list: Cancel
  size_t next_password = 0;
  std::function<void()> on_disk_prompt;
};
DialogLog *active_log = nullptr;

int Answer(void *, const QuorvaneDialog *d) {
  DialogLog &log = *active_log;
  log.seen.push_back(*d);
  log.messages.emplace_back(d->message != nullptr ? d->message : "");
  if (d->kind == QUORVANE_DIALOG_PASSWORD) {
    if (log.next_password >= log.passwords.size()) return QUORVANE_RESULT_CANCEL;
    std::snprintf(d->password, d->password_size, "%s", log.passwords[log.next_password++].c_str());
    return QUORVANE_RESULT_OK;
  }
  if (log.on_disk_prompt && std::strstr(d->message, "disk") != nullptr) log.on_disk_prompt();
  return QUORVANE_RESULT_OK;
}

class UnzipEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qv_unzip_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    src = dir / "src";
    fs::create_directories(src / "sub" / "deeper");
    std::ofstream(src / "readme.txt") << std::string(3000, 'r') << "\nend\n";
    std::ofstream(src / "empty.txt");
    std::ofstream(src / "sub" / "deeper" / "notes.md") << "# notes\n";
    std::string random;
    std::srand(7);
    for (int i = 0; i < 150000; ++i) random.push_back(static_cast<char>(std::rand() >> 7));
    std::ofstream(src / "sub" / "data.bin", std::ios::binary) << random;
    out = dir / "out";
    fs::create_directories(out);
    log.passwords.clear();
    active_log = &log;
    platform::SetDialogHandler(&Answer, nullptr);
  }
  void TearDown() override {
    platform::SetDialogHandler(nullptr, nullptr);
    active_log = nullptr;
    fs::remove_all(dir);
  }
  std::string In(const std::string &cmd) { return "cd '" + src.string() + "' && " + cmd; }
  std::string Z(const std::string &name) { return (dir / name).string(); }

  fs::path dir, src, out;
  DialogLog log;
};

struct ToolRow {
  const char *name;
  const char *command;  // run in the source tree; %Z is the archive
  const char *password; // given through the dialog, or null
};

std::string Fill(std::string cmd, const std::string &zip) {
  for (size_t at; (at = cmd.find("%Z")) != std::string::npos;) cmd.replace(at, 2, "'" + zip + "'");
  return cmd;
}

TEST_F(UnzipEndToEnd, ToolArchives) {
  const char *py = "/usr/bin/python3 -c \"import zipfile,os,sys; "
                   "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.%s); "
                   "[z.write(os.path.join(r,f)) for r,d,fs in os.walk('.') for f in fs]; z.close()\" %%Z";
  auto python = [&](const char *method) {
    static std::vector<std::string> keep;
    char buf[512];
    std::snprintf(buf, sizeof buf, py, method);
    keep.push_back(buf);
    return keep.back().c_str();
  };
  const ToolRow rows[] = {
      {"zip deflate", "zip -qr %Z .", nullptr},
      {"zip store", "zip -qr0 %Z .", nullptr},
      {"zip bzip2", "zip -qr -Z bzip2 %Z .", nullptr},
      {"zip traditional encryption", "zip -qr -P s3cret %Z .", "s3cret"},
      {"7z deflate", "7z a -tzip -mm=Deflate %Z . >/dev/null", nullptr},
      {"7z bzip2", "7z a -tzip -mm=BZip2 %Z . >/dev/null", nullptr},
      {"7z lzma", "7z a -tzip -mm=LZMA %Z . >/dev/null", nullptr},
      {"7z aes128", "7z a -tzip -mem=AES128 -ps3cret %Z . >/dev/null", "s3cret"},
      {"7z aes192", "7z a -tzip -mem=AES192 -ps3cret %Z . >/dev/null", "s3cret"},
      {"7z aes256", "7z a -tzip -mem=AES256 -ps3cret %Z . >/dev/null", "s3cret"},
      {"bsdtar deflate", "bsdtar -a -cf %Z .", nullptr},
      {"bsdtar store", "bsdtar --format zip --options zip:compression=store -cf %Z .", nullptr},
      {"python stored", python("ZIP_STORED"), nullptr},
      {"python deflated", python("ZIP_DEFLATED"), nullptr},
      {"python bzip2", python("ZIP_BZIP2"), nullptr},
      {"python lzma", python("ZIP_LZMA"), nullptr},
  };
  const auto expected = Tree(src);
  int index = 0;
  for (const ToolRow &row : rows) {
    SCOPED_TRACE(row.name);
    std::string zip = Z("t" + std::to_string(index) + ".zip");
    fs::path dest = dir / ("out" + std::to_string(index++));
    fs::create_directories(dest);
    ASSERT_EQ(Shell(In(Fill(row.command, zip))), 0);
    log = DialogLog{};
    if (row.password != nullptr) log.passwords = {row.password};
    library::RunUnzip(zip, dest.string(), "*.*");
    EXPECT_EQ(Tree(dest), expected);
    // An encrypted archive asks once (the password is remembered for the other entries only
    // when the engine reuses it) and shows nothing else.
    for (const auto &m : log.messages) EXPECT_EQ(m, "Enter Password ") << m;
    if (row.password != nullptr) {
      EXPECT_GE(log.next_password, 1u);
    }
  }
}

TEST_F(UnzipEndToEnd, SpecSelectsEntries) {
  ASSERT_EQ(Shell(In("zip -qr " + Z("t.zip") + " .")), 0);
  library::RunUnzip(Z("t.zip"), out.string(), "sub/*.bin");
  auto tree = Tree(out);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.begin()->first, "sub/data.bin");
  // An empty specification is passed on as one empty spec, which selects nothing.
  fs::path none = dir / "none";
  fs::create_directories(none);
  library::RunUnzip(Z("t.zip"), none.string(), "");
  EXPECT_TRUE(Tree(none).empty());
}

TEST_F(UnzipEndToEnd, WrongPasswordWritesNothing) {
  ASSERT_EQ(Shell(In(testzip::UntilWrongPasswordFails("zip -qr -P right " + Z("t.zip") + " readme.txt",
                                                        Z("t.zip"), {"readme.txt"}, "wrong"))),
            0);
  log.passwords = {"wrong"};
  library::RunUnzip(Z("t.zip"), out.string(), "*.*");
  EXPECT_TRUE(Tree(out).empty());
  EXPECT_EQ(log.next_password, 1u);
}

// Unzip sets no checksum handler: an entry whose data fails its CRC leaves the file that was
// there, and the entries beside it still arrive.
TEST_F(UnzipEndToEnd, ChecksumFailureKeepsTheFileOnDisk) {
  ASSERT_EQ(Shell(In("zip -q0 " + Z("t.zip") + " readme.txt sub/deeper/notes.md")), 0);
  std::string zip = Slurp(Z("t.zip"));
  size_t at = zip.find(std::string(3000, 'r'));  // the stored data of readme.txt
  ASSERT_NE(at, std::string::npos);
  zip[at + 100] = 'X';
  std::ofstream(Z("t.zip"), std::ios::binary) << zip;
  std::ofstream(out / "readme.txt") << "the user's own file";
  library::RunUnzip(Z("t.zip"), out.string(), "*.*");
  auto tree = Tree(out);
  EXPECT_EQ(tree["readme.txt"], "the user's own file");
  EXPECT_EQ(tree["sub/deeper/notes.md"], "# notes\n");
  EXPECT_EQ(tree.size(), 2u);
}

TEST_F(UnzipEndToEnd, MissingArchiveShowsOneDialog) {
  library::RunUnzip(Z("absent.zip"), out.string(), "*.*");
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_TRUE(Tree(out).empty());
}

TEST_F(UnzipEndToEnd, DriveLetterRaisesToTheCaller) {
  try {
    library::RunUnzip("C:\\a.zip", out.string(), "*.*");
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.ClassName(), "EZipError");
  }
}

TEST_F(UnzipEndToEnd, MissingDestinationIsReported) {
  ASSERT_EQ(Shell(In("zip -qr " + Z("t.zip") + " .")), 0);
  library::RunUnzip(Z("t.zip"), (dir / "no" / "such").string(), "*.*");
  ASSERT_FALSE(log.messages.empty());
  EXPECT_NE(log.messages.back().find("must exist"), std::string::npos);
}

TEST_F(UnzipEndToEnd, SplitAndNumberedSets) {
  ASSERT_EQ(Shell(In("zip -qr -s 64k " + Z("set.zip") + " .")), 0);
  ASSERT_TRUE(fs::exists(Z("set.z01")));
  const auto expected = Tree(src);
  library::RunUnzip(Z("set.zip"), out.string(), "*.*");
  EXPECT_EQ(Tree(out), expected);
  EXPECT_TRUE(log.seen.empty());

  // The same parts in the numbered style: arc001.zip, arc002.zip, ...
  std::vector<fs::path> parts;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().stem() == "set") parts.push_back(e.path());
  std::sort(parts.begin(), parts.end(), [](const fs::path &a, const fs::path &b) {
    auto key = [](const fs::path &p) { return p.extension() == ".zip" ? std::string("~") : p.extension().string(); };
    return key(a) < key(b);
  });
  fs::create_directories(dir / "numbered");
  for (size_t i = 0; i < parts.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "arc%03zu.zip", i + 1);
    fs::copy_file(parts[i], dir / "numbered" / name);
  }
  fs::path out2 = dir / "out2";
  fs::create_directories(out2);
  char last[32];
  std::snprintf(last, sizeof last, "arc%03zu.zip", parts.size());
  library::RunUnzip((dir / "numbered" / last).string(), out2.string(), "*.*");
  EXPECT_EQ(Tree(out2), expected);
  // No joined temporary archive is left in the temporary directory.
  for (const auto &e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().rfind("zip", 0) == 0 &&
                 e.path().extension() == ".zip" && fs::last_write_time(e.path()) >
                 fs::last_write_time(dir / "numbered")) << e.path();
}

TEST_F(UnzipEndToEnd, SpannedSetOnARemovableDrive) {
  ASSERT_EQ(Shell(In("zip -qr -s 64k " + Z("set.zip") + " .")), 0);
  std::vector<fs::path> parts;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().stem() == "set") parts.push_back(e.path());
  std::sort(parts.begin(), parts.end(), [](const fs::path &a, const fs::path &b) {
    auto key = [](const fs::path &p) { return p.extension() == ".zip" ? std::string("~") : p.extension().string(); };
    return key(a) < key(b);
  });
  // Each part on a disk of its own, every one named set.zip, labelled PKBACK# 001 ...
  platform::RemovableDriveStandIn drive('A');
  std::vector<platform::RemovableDriveStandIn::Disk> disks;
  for (size_t i = 0; i < parts.size(); ++i) {
    fs::path disk_dir = dir / ("disk" + std::to_string(i + 1));
    fs::create_directories(disk_dir);
    fs::copy_file(parts[i], disk_dir / "set.zip");
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %03zu", i + 1);
    disks.push_back({label, disk_dir.string(), 0, 1 << 20});
  }
  drive.Insert(disks.back());  // the last disk holds the directory
  for (const auto &d : disks) drive.Queue(d);
  log.on_disk_prompt = [&] { drive.InsertNext(); };
  platform::ScopedDriveLayer scoped(&drive);
  library::RunUnzip("A:\\set.zip", out.string(), "*.*");
  EXPECT_EQ(Tree(out), Tree(src));
  EXPECT_FALSE(log.seen.empty());  // the disks were asked for
}

// A full disk stops the extraction; the entries written before it are counted as extracted,
// and the outcome names the entry that did not fit.
TEST_F(UnzipEndToEnd, AFullDiskKeepsTheTrueCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  fs::path small = dir / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs";
  std::ofstream(src / "first.txt") << "ok";
  std::ofstream(src / "second.txt") << "ok too";
  std::string big;
  for (int i = 0; i < 1 << 20; ++i) big.push_back(static_cast<char>(std::rand() >> 7));
  std::ofstream(src / "z_big.bin", std::ios::binary) << big;
  int made = Shell(In("zip -q " + Z("t.zip") + " first.txt second.txt z_big.bin readme.txt"));
  zip::TZipComponent component(nullptr);
  if (made == 0) library::UnzipWith(component, Z("t.zip"), small.string(), "*.*");
  auto tree = Tree(small);
  umount(small.c_str());
  ASSERT_EQ(made, 0);
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(component.Worker().ExtractedCount, 2);
  EXPECT_EQ(component.Outcome().FailedEntries(), 2u);  // z_big.bin, and readme.txt never reached
  EXPECT_NE(component.Outcome().FirstMessage().find("z_big.bin"), std::string::npos);
}

TEST_F(UnzipEndToEnd, TwiceInARow) {
  ASSERT_EQ(Shell(In("zip -qr " + Z("t.zip") + " .")), 0);
  library::RunUnzip(Z("t.zip"), out.string(), "readme.txt");
  library::RunUnzip(Z("t.zip"), out.string(), "*.*");
  EXPECT_EQ(Tree(out), Tree(src));
  EXPECT_TRUE(log.seen.empty());
}

}  // namespace
}  // namespace qv
