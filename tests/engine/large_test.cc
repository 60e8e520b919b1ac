// Archives past 4 GiB (entries, directories and local headers beyond 32-bit offsets), made by
// tests/make_large_archives.py from generated data: the engine tests every entry (its size and
// CRC), and extracts the entry whose local header lies past 4 GiB. On POSIX each test makes its
// archive in the build tree and removes it; a Windows run takes the archives the build machine
// made before it (QV_LARGE_DIR), which the run's clean-up removes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace enginetest {
namespace {

struct ManifestRow {
  std::string name;
  uint64_t size;
  uint32_t crc;
};

std::vector<ManifestRow> ReadManifest(const fs::path &p) {
  std::vector<ManifestRow> rows;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow r;
    std::getline(fields, r.name, '\t');
    fields >> r.size >> r.crc;
    rows.push_back(r);
  }
  return rows;
}

// The archive of the kind, made for this test (POSIX) or before the run (Windows); removed at
// the end on POSIX.
class LargeArchive {
 public:
  explicit LargeArchive(const std::string &kind)
      : dir_(fs::path(QV_LARGE_DIR) / kind), zip_(dir_ / (kind + ".zip")) {
#ifndef _WIN32
    fs::remove_all(dir_);
    std::string line = "/usr/bin/python3 '" QV_LARGE_ARCHIVES_SCRIPT "' " + kind + " '" + dir_.string() + "'";
    made_ = std::system(line.c_str()) == 0;
#else
    made_ = fs::exists(zip_);
#endif
    if (made_) manifest_ = ReadManifest(dir_ / (kind + ".manifest"));
  }
  ~LargeArchive() {
#ifndef _WIN32
    std::error_code ec;
    fs::remove_all(dir_, ec);
#endif
  }
  bool made() const { return made_; }
  const fs::path &zip() const { return zip_; }
  const fs::path &dir() const { return dir_; }
  const std::vector<ManifestRow> &manifest() const { return manifest_; }

 private:
  fs::path dir_, zip_;
  bool made_ = false;
  std::vector<ManifestRow> manifest_;
};

// Every entry tested: each one named in order, its bytes counted to its size, its CRC checked
// by the engine against the directory's (which the generator checked against the data).
void TestEveryEntry(const LargeArchive &a) {
  Recorder rec;
  std::vector<std::pair<std::string, uint64_t>> seen;
  rec.extra = [&](UnzEngCallbackRecord &r) {
    int action = r.ActionCode & 0x3F;
    if (action == UNZENG_ACT_ITEM_START) seen.emplace_back(rec.calls.back().text, 0);
    if (action == UNZENG_ACT_ITEM_BYTES && !seen.empty()) seen.back().second += r.Arg2;
  };
  Command c;
  c.archive = a.zip().string();
  c.test = true;
  EXPECT_EQ(Exec(c, rec), static_cast<int32_t>(a.manifest().size()));
  for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) ADD_FAILURE() << m.text;
  EXPECT_TRUE(rec.Skips().empty());
  ASSERT_EQ(seen.size(), a.manifest().size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, a.manifest()[i].name);
    EXPECT_EQ(seen[i].second, a.manifest()[i].size) << seen[i].first;
  }
}

// The last entry, whose local header lies past 4 GiB, written to disk (where it is a small one
// after the large entries).
void ExtractTheTail(const LargeArchive &a) {
  const ManifestRow &tail = a.manifest().back();
  if (a.manifest().size() < 2 || tail.size > (1u << 20)) return;
  Recorder rec;
  Command c;
  c.archive = a.zip().string();
  c.dest = (a.dir() / "out").string();
  c.specs = {tail.name};
  fs::create_directories(c.dest);
  EXPECT_EQ(Exec(c, rec), 1);
  std::string got = ReadFile(fs::path(c.dest) / tail.name);
  EXPECT_EQ(got.size(), tail.size);
  EXPECT_EQ(Crc(got), tail.crc);
  fs::remove_all(c.dest);
}

// past_4gib: the archive itself is larger than 4 GiB (stored data); otherwise an entry is.
void Check(const std::string &kind, bool past_4gib) {
  LargeArchive a(kind);
  ASSERT_TRUE(a.made()) << "the archive " << a.zip().string() << " was not made";
  ASSERT_FALSE(a.manifest().empty());
  if (past_4gib) {
    EXPECT_GT(fs::file_size(a.zip()), 1ull << 32);
  } else {
    EXPECT_GT(a.manifest().front().size, 1ull << 32);
  }
  TestEveryEntry(a);
  ExtractTheTail(a);
}

// Python's zipfile, forced zip64: one stored entry past 4 GiB, then a small one.
TEST(EngineLarge, PythonStoredEntryPastFourGiB) { Check("python_stored", true); }
// Python's zipfile, forced zip64: one deflated entry of 5 GiB, then a small one.
TEST(EngineLarge, PythonDeflatedEntryPastFourGiB) { Check("python_deflated", false); }
// zip -0 of two 2.3 GB files and a small one: 32-bit sizes, the directory and the last local
// header past 4 GiB.
TEST(EngineLarge, ZipTwoStoredEntriesPastFourGiB) { Check("zip_two_stored", true); }
// zip -fz: zip64 records forced, a deflated entry past 4 GiB.
TEST(EngineLarge, ZipForcedZip64EntryPastFourGiB) { Check("zip_fz", false); }
// bsdtar's zip64 option: a deflated entry past 4 GiB with a data descriptor.
TEST(EngineLarge, BsdtarZip64EntryPastFourGiB) { Check("bsdtar_zip64", false); }
// zip - - between two pipes: the entry "-" past 4 GiB, its sizes in a zip64 data descriptor.
TEST(EngineLarge, ZipStandardInputThroughPipesPastFourGiB) { Check("zip_stdin_pipe", false); }

}  // namespace
}  // namespace enginetest
