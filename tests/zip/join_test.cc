// Guards the join of the sets the tools write: sets written by zip -s (compatible and numbered
// names, spanned over disks, and with zip64 records) join into archives that Python's zipfile
// and bsdtar read entry for entry and that leave the parts untouched; the command-line host's
// list and join.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archive_fixtures.h"
#include "join_fixtures.h"
#include "platform/drives.h"
#include "zip/archive/reader_messages.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgStructureWarning;

namespace fs = std::filesystem;

// Checks a joined file with the peers and with the reader itself.
void ExpectCleanJoin(const std::string &joined, const std::string &reference) {
  ExpectPeersRead(joined, reference);
  RecordingWorker r;
  r.ListUnchanged(joined);
  EXPECT_FALSE(r.Has(kMsgStructureWarning));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
  EXPECT_EQ(r.worker.LastDiskNumber(), 0);
  EXPECT_FALSE(r.worker.IsSpanned());
  RecordingWorker ref;
  ref.worker.AssignZipFileName(reference);
  EXPECT_EQ(r.worker.NewComment, ref.worker.NewComment);
}

TEST(Join, CompatibleSetFromZipS) {
  ZipSplitSet set;
  ASSERT_GE(set.parts.size(), 3u);
  std::string last = ReadAll(set.parts.back());
  std::size_t end = last.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(Get16(last, end + 6), Get16(last, end + 4));  // directory starts on an earlier part
  PartsSnapshot before(set.parts);
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  std::string out = set.dir / "joined.zip";
  ASSERT_EQ(r.worker.ReadSpan(set.dir / "set.zip", out), 0) << r.worker.ErrorMessage;
  EXPECT_EQ(out, set.dir / "joined.zip");
  before.ExpectUnchanged();
  ExpectCleanJoin(out, set.dir / "orig.zip");
  EXPECT_EQ(StampOf(out), StampOf(set.parts.back()));
  EXPECT_EQ(r.worker.LastDiskNumber(), static_cast<int32_t>(set.parts.size() - 1));
  EXPECT_FALSE(r.worker.ExtractInProgress);
  EXPECT_EQ(r.worker.InputHandle(), platform::kInvalidFile);
  EXPECT_EQ(r.worker.OutputHandle(), platform::kInvalidFile);
}

TEST(Join, NumberedSetToATemporaryName) {
  ZipSplitSet set;
  for (std::size_t k = 0; k < set.parts.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "num%03zu.zip", k + 1);
    fs::rename(set.parts[k], set.dir / name);
  }
  ScratchDir temp;
  RecordingWorker r;
  r.worker.TempDir = temp.Path();
  std::string out = set.dir.Path() + "/";  // a directory: the join picks a temporary name
  ASSERT_EQ(r.worker.ReadSpan(set.dir / "num.zip", out), 0) << r.worker.ErrorMessage;
  std::string host_out = platform::HostPath(out);
  EXPECT_EQ(fs::path(host_out).parent_path(), fs::path(temp.Path()));
  EXPECT_EQ(fs::path(host_out).extension(), ".zip");
  ExpectCleanJoin(host_out, set.dir / "orig.zip");
}

TEST(Join, SpannedDisks) {
  ZipSplitSet set;
  platform::RemovableDriveStandIn drive('A');
  platform::ScopedDriveLayer scope(&drive);
  std::vector<platform::RemovableDriveStandIn::Disk> disks;
  for (std::size_t k = 0; k < set.parts.size(); ++k) {
    std::string d = set.dir / ("disk" + std::to_string(k + 1));
    fs::create_directory(d);
    fs::copy_file(set.parts[k], d + "/set.zip");
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %03zu", k + 1);
    disks.push_back({label, d, 0, 1 << 20});
  }
  drive.Insert(disks.front());
  RecordingWorker r;
  r.worker.Unattended = false;
  int prompts = 0;
  r.worker.OnGetNextDisk = [&](zip::TObject *, int32_t seq, int32_t, std::string, bool &abort) {
    ++prompts;
    drive.Insert(disks[seq == 0 ? disks.size() - 1 : static_cast<std::size_t>(seq - 1)]);
    abort = false;
  };
  std::string out = set.dir / "joined.zip";
  ASSERT_EQ(r.worker.ReadSpan("A:\\set.zip", out), 0) << r.worker.ErrorMessage;
  EXPECT_GE(prompts, static_cast<int>(set.parts.size()));
  ExpectCleanJoin(set.dir / "joined.zip", set.dir / "orig.zip");
}

// zip -s sets that carry zip64 records: more than 65535 entries (the end record's count marked,
// the figures in zip64 end records) and zip64 forced (zip64 blocks in the headers, the end
// record's offset marked). Each joins into a file the peers and the reader list as the same
// archive in one file.
TEST(Join, ZipSSetsWithZip64Records) {
  for (const char *recipe : {"many_split", "zip64_split"}) {
    SCOPED_TRACE(recipe);
    ScratchDir dir;
    ASSERT_TRUE(MakeToolArchives(dir, recipe));
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    std::string out = dir / "joined.zip";
    ASSERT_EQ(r.worker.ReadSpan(dir / "set.zip", out), 0) << r.worker.ErrorMessage;
    ExpectCleanJoin(out, dir / "orig.zip");
    RecordingWorker joined, orig;
    joined.worker.AssignZipFileName(out);
    orig.worker.AssignZipFileName(dir / "orig.zip");
    ASSERT_EQ(joined.worker.DirEntries.size(), orig.worker.DirEntries.size());
    for (std::size_t i = 0; i < orig.worker.DirEntries.size(); ++i)
      ASSERT_EQ(joined.worker.DirEntries[i]->EntryName, orig.worker.DirEntries[i]->EntryName) << i;
    // zip64 end records and their locator before the end record.
    std::string bytes = ReadAll(out);
    std::size_t end = bytes.size() - 22;
    ASSERT_EQ(Get32(bytes, end), 0x06054B50u);
    EXPECT_EQ(Get32(bytes, end - 20), 0x07064B50u);
    EXPECT_EQ(Get32(bytes, end - 76), 0x06064B50u);
    if (std::string(recipe) == "many_split") {
      EXPECT_EQ(joined.worker.DirEntries.size(), 70000u);
      ExpectSameListing(WorkerListing(joined.worker), WorkerListing(orig.worker));
      EXPECT_EQ(Get16(bytes, end + 10), 0xFFFF);
    }
#ifndef _WIN32
    // The set extracts through the whole stack too.
    const char *out_dir = std::getenv("QV_OUT");
    ASSERT_NE(out_dir, nullptr);
    fs::create_directory(dir / "x");
    EXPECT_EQ(Shell(dir.Path(), std::string(out_dir) + "/quorvane unzip set.zip x '*.*' > /dev/null 2>&1"), 0);
    std::size_t files = 0;
    for (const auto &f : fs::recursive_directory_iterator(dir / "x")) files += f.is_regular_file();
    EXPECT_EQ(files, orig.worker.DirEntries.size());
#endif
  }
}

TEST(Join, CommandLine) {
  const char *out_dir = std::getenv("QV_OUT");
  ASSERT_NE(out_dir, nullptr);
  std::string q = std::string(out_dir) + "/quorvane";
  ZipSplitSet set;
  EXPECT_EQ(Shell(set.dir.Path(), q + " join set.zip joined.zip > /dev/null"), 0);
  ExpectCleanJoin(set.dir / "joined.zip", set.dir / "orig.zip");
  std::string json = ShellOutput(set.dir.Path(), q + " list joined.zip --json");
  EXPECT_NE(json.find("\"ok\":true,\"archive_data_start\":0,\"last_disk_number\":0"), std::string::npos) << json.substr(0, 200);
  EXPECT_NE(json.find("\"messages\":[]"), std::string::npos);
  std::string text = ShellOutput(set.dir.Path(), q + " list -l set.zip");
  EXPECT_NE(text.find("\n146K "), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("  t/big.bin\n"), std::string::npos) << text.substr(0, 400);
  json = ShellOutput(set.dir.Path(), q + " list --json set.zip");
  EXPECT_NE(json.find("\"unpacked_size64\":150000,"), std::string::npos) << json.substr(0, 400);
  EXPECT_NE(text.find("\n\nset comment\n"), std::string::npos);
  WriteAll(set.dir / "bad.zip", "no archive here, only text");
  EXPECT_EQ(Shell(set.dir.Path(), q + " list bad.zip 2> err.txt"), 1);
  EXPECT_EQ(ReadAll(set.dir / "err.txt"), "quorvane: bad.zip: This archive is not a valid Zip archive\n");
  EXPECT_EQ(Shell(set.dir.Path(), q + " list -v bad.zip 2> err.txt"), 1);
  EXPECT_NE(ReadAll(set.dir / "err.txt").find("(11036)"), std::string::npos);
  EXPECT_EQ(Shell(set.dir.Path(), q + " list missing.zip 2> /dev/null"), 1);
  EXPECT_EQ(Shell(set.dir.Path(), q + " list -v 'C:\\a.zip' 2> err.txt"), 1);
  EXPECT_NE(ReadAll(set.dir / "err.txt").find("11004"), std::string::npos);
  EXPECT_EQ(Shell(set.dir.Path(), q + " join bad.zip j.zip 2> /dev/null"), 1);
  EXPECT_FALSE(fs::exists(set.dir / "j.zip"));
}

}  // namespace
}  // namespace qv::testing
