// Guards finding and reading the parts of multi-part archives: numbered and compatible split
// sets on a fixed drive, and sets spanned over disks of a removable drive (the drive layer's
// stand-in), with every prompt answered, cancelled or refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixtures.h"
#include "reader_test_seam.h"
#include "platform/drives.h"
#include "zip/archive/reader_support.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgCanceled;
using zip::reader_message::kMsgInputMissing;
using zip::reader_message::kMsgNotValidZip;
using zip::reader_message::kMsgUnattendedSpan;
using zip::reader_message::kMsgZipNotOpened;

namespace fs = std::filesystem;

// A split set written by zip -s: t/ holds enough files that the directory itself crosses parts.
// orig.zip is the same archive in one file, the reference for listings.
class SplitSet {
 public:
  SplitSet() {
    // 700 files with long names and 200000 random bytes, split at 64 KiB.
    MakeToolArchives(dir, "split_set");
    for (const auto &e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("set.", 0) == 0) ++parts;
  }
  // The set's part files in order: set.z01 ... set.zip.
  std::vector<std::string> Parts() const {
    std::vector<std::string> out;
    for (int k = 1; k < parts; ++k) out.push_back(dir / (k < 10 ? "set.z0" : "set.z") + std::to_string(k));
    out.push_back(dir / "set.zip");
    return out;
  }
  ScratchDir dir;
  int parts = 0;
};

TEST(Spanned, CompatibleSplitSetListsLikeTheWholeArchive) {
  SplitSet set;
  ASSERT_GE(set.parts, 5);
  RecordingWorker whole, split;
  whole.ListUnchanged(set.dir / "orig.zip");
  split.worker.SpanOptions = 1u << zip::spCompatName;
  split.ListUnchanged(set.dir / "set.zip");
  EXPECT_TRUE(split.messages.empty());
  EXPECT_EQ(split.worker.LastDiskNumber(), set.parts - 1);
  EXPECT_TRUE(split.worker.IsSpanned());
  ExpectSameListing(WorkerListing(split.worker), WorkerListing(whole.worker));
  EXPECT_EQ(split.worker.InputHandle(), platform::kInvalidFile);
}

TEST(Spanned, NumberedSplitSetFoundFromTheBareName) {
  SplitSet set;
  auto parts = set.Parts();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "num%03zu.zip", k + 1);
    fs::rename(parts[k], set.dir / name);
  }
  RecordingWorker whole, split;
  whole.ListUnchanged(set.dir / "orig.zip");
  split.worker.AssignZipFileName(set.dir / "num.zip");
  EXPECT_TRUE(split.messages.empty());
  char last[32];
  std::snprintf(last, sizeof last, "num%03d.zip", set.parts);
  ExpectSameListing(WorkerListing(split.worker), WorkerListing(whole.worker));
  EXPECT_EQ(split.worker.ZipFileName, set.dir / "num.zip");
  // OpenLastPart itself: result 0 with the last part open.
  RecordingWorker r;
  zip::EndRecord rec;
  EXPECT_EQ(r.worker.OpenLastPart(set.dir / "num.zip", rec, false), 0);
  EXPECT_EQ(r.worker.ArchivePath(), set.dir / last);
  EXPECT_NE(r.worker.InputHandle(), platform::kInvalidFile);
  EXPECT_EQ(rec.ThisDisk, set.parts - 1);
}

TEST(Spanned, FixedDriveSearchRefusals) {
  struct Case {
    const char *what;
    std::string setup;  // the tools' set in the scratch directory: set001.zip a whole archive
                        // made by zip, set.zip a line of text
    const char *name;
    int quiet_result, loud_result;
    std::int32_t loud_message;  // 0: nothing reported
  } cases[] = {
      {"a numbered part that is a whole archive", "numbered_whole", "set.zip", -1, -1, kMsgZipNotOpened},
      {"no part at all", "", "set.zip", 1, -1, kMsgZipNotOpened},
      {"another extension is not searched", "numbered_whole", "set.tar", 1, -1, kMsgZipNotOpened},
      {"a text file", "text_set", "set.zip", -1, -1, kMsgNotValidZip},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.setup.empty()) {
      ASSERT_TRUE(MakeToolArchives(dir, c.setup));
    }
    for (bool quiet : {true, false}) {
      RecordingWorker r;
      zip::EndRecord rec;
      int result = r.worker.OpenLastPart(dir / c.name, rec, quiet);
      EXPECT_EQ(result, quiet ? c.quiet_result : c.loud_result);
      // A file that is no archive is reported even when quiet.
      bool reported = !quiet || c.loud_message == kMsgNotValidZip;
      EXPECT_EQ(r.messages, reported ? std::vector<std::int32_t>{c.loud_message} : std::vector<std::int32_t>{});
      EXPECT_EQ(r.worker.InputHandle(), platform::kInvalidFile);
    }
  }
  // A compatible first part beside a found numbered last part makes the set ambiguous.
  SplitSet set;
  auto parts = set.Parts();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "num%03zu.zip", k + 1);
    fs::copy_file(parts[k], set.dir / name);
  }
  char z01[32];
  std::snprintf(z01, sizeof z01, "num%03d.z01", set.parts);
  WriteAll(set.dir / z01, "x");
  RecordingWorker r;
  zip::EndRecord rec;
  EXPECT_EQ(r.worker.OpenLastPart(set.dir / "num.zip", rec, false), -1);
  EXPECT_EQ(r.messages, std::vector<std::int32_t>{kMsgZipNotOpened});
}

TEST(Spanned, MissingPartOnAFixedDriveFailsAtOnce) {
  SplitSet set;
  fs::remove(set.Parts()[set.parts - 2]);  // a part the directory lies on
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.ListUnchanged(set.dir / "set.zip");
  EXPECT_EQ(r.worker.ErrorCode, kMsgInputMissing);
  EXPECT_TRUE(r.worker.ZipFileName.empty());
  EXPECT_EQ(r.dialogs, 0);
}

// A set spanned over disks: disk k holds part k under the name set.zip, labelled PKBACK# 00k.
class SpannedDisks {
 public:
  SpannedDisks() : drive('A'), scope(&drive) {
    auto parts = set.Parts();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::string d = set.dir / ("disk" + std::to_string(k + 1));
      fs::create_directory(d);
      fs::copy_file(parts[k], d + "/set.zip");
      char label[32];
      std::snprintf(label, sizeof label, "PKBACK# %03zu", k + 1);
      disks.push_back({label, d, 0, 1 << 20});
    }
  }
  // Inserts disk n (1-based; 0 = the last disk).
  void Insert(int n) { drive.Insert(disks[n == 0 ? disks.size() - 1 : static_cast<std::size_t>(n - 1)]); }
  int Count() const { return static_cast<int>(disks.size()); }

  SplitSet set;
  platform::RemovableDriveStandIn drive;
  platform::ScopedDriveLayer scope;
  std::vector<platform::RemovableDriveStandIn::Disk> disks;
};

TEST(Spanned, DisksAskedForThroughOnGetNextDisk) {
  SpannedDisks s;
  s.Insert(1);
  RecordingWorker whole, r;
  whole.worker.AssignZipFileName(s.set.dir / "orig.zip");
  std::vector<int> asked;
  r.worker.OnGetNextDisk = [&](zip::TObject *, int32_t seq, int32_t total, std::string drive, bool &abort) {
    asked.push_back(seq);
    EXPECT_EQ(drive, "A");
    if (seq > 0) {
      EXPECT_EQ(total, s.Count());
    }
    s.Insert(seq);
    abort = false;
  };
  r.worker.Unattended = false;  // an unattended worker refuses to ask, even through the event
  r.worker.AssignZipFileName("A:\\set.zip");
  EXPECT_TRUE(r.messages.empty()) << r.worker.ErrorCode << " " << r.worker.ErrorMessage;
  ExpectSameListing(WorkerListing(r.worker), WorkerListing(whole.worker));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 0);  // the last disk first
  // Then the disk on which the directory starts, and the ones it runs on to.
  for (std::size_t i = 2; i < asked.size(); ++i) EXPECT_EQ(asked[i], asked[i - 1] + 1);
  EXPECT_EQ(r.dialogs, 0);
  EXPECT_EQ(s.drive.critical_error_dialogs, 0);
}

TEST(Spanned, DisksAskedForThroughTheDialog) {
  SpannedDisks s;
  s.Insert(1);
  RecordingWorker whole, r;
  whole.worker.AssignZipFileName(s.set.dir / "orig.zip");
  std::vector<std::pair<std::string, std::int32_t>> prompts;
  r.worker.OnZipDialog = [&](zip::TObject *, const std::string &, std::string &msg, std::int32_t &result,
                             zip::TMsgDlgButtons buttons) {
    prompts.emplace_back(msg, result);
    EXPECT_EQ(buttons, zip::MakeButtons({zip::mbOK, zip::mbCancel}));
    int n = 0;
    if (msg.find("last disk") == std::string::npos) std::sscanf(msg.c_str(), "Please insert disk volume %d", &n);
    s.Insert(n);
    result = zip::mrOk;
  };
  r.worker.Unattended = false;
  r.worker.AssignZipFileName("A:\\set.zip");
  EXPECT_TRUE(r.messages.empty()) << r.worker.ErrorMessage;
  ExpectSameListing(WorkerListing(r.worker), WorkerListing(whole.worker));
  ASSERT_GE(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].first, "Please insert last disk\nin drive: A:\\");
  EXPECT_EQ(prompts[0].second, static_cast<std::int32_t>(zip::detail::kInsertLastDiskContext));
  EXPECT_EQ(prompts[1].second, static_cast<std::int32_t>(zip::detail::kInsertDiskContext));
  char expected[64];
  std::snprintf(expected, sizeof expected, "of %d\nin drive: A:\\", s.Count());
  EXPECT_NE(prompts[1].first.find(expected), std::string::npos) << prompts[1].first;
  EXPECT_EQ(s.drive.critical_error_dialogs, 0);
}

TEST(Spanned, AWrongDiskIsAskedForAgain) {
  SpannedDisks s;
  s.Insert(1);
  RecordingWorker whole, r;
  whole.worker.AssignZipFileName(s.set.dir / "orig.zip");
  r.worker.Unattended = false;
  std::vector<int> asked;
  bool fooled = false;
  r.worker.OnGetNextDisk = [&](zip::TObject *, int32_t seq, int32_t, std::string, bool &abort) {
    asked.push_back(seq);
    // The first time a particular disk is asked for, the user inserts the first disk instead.
    if (seq > 1 && !fooled) {
      fooled = true;
      s.Insert(1);
    } else {
      s.Insert(seq);
    }
    abort = false;
  };
  r.worker.AssignZipFileName("A:\\set.zip");
  EXPECT_TRUE(r.messages.empty()) << r.worker.ErrorMessage;
  ExpectSameListing(WorkerListing(r.worker), WorkerListing(whole.worker));
  EXPECT_TRUE(fooled);
  // The wrong disk made the same disk be asked for twice in a row.
  bool repeated = false;
  for (std::size_t i = 1; i < asked.size(); ++i) repeated |= asked[i] == asked[i - 1] && asked[i] > 1;
  EXPECT_TRUE(repeated);
}

TEST(Spanned, PromptsCancelledRefusedOrAborted) {
  struct Case {
    const char *what;
    bool unattended;
    bool use_event;  // answer through OnGetNextDisk (abort) or the dialog (Cancel)
    int give_up_at;  // the prompt number (0-based) at which the user gives up
  } cases[] = {
      {"cancel at the last-disk prompt", false, false, 0},
      {"cancel at a later prompt", false, false, 1},
      {"abort through the event at the last disk", false, true, 0},
      {"abort through the event later", false, true, 1},
      {"unattended", true, false, 99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SpannedDisks s;
    s.Insert(1);
    RecordingWorker r;
    r.worker.Unattended = c.unattended;
    int prompt = 0;
    if (c.use_event) {
      r.worker.OnGetNextDisk = [&](zip::TObject *, int32_t seq, int32_t, std::string, bool &abort) {
        abort = prompt++ == c.give_up_at;
        if (!abort) s.Insert(seq);
      };
    } else {
      r.worker.OnZipDialog = [&](zip::TObject *, const std::string &, std::string &msg, std::int32_t &result,
                                 zip::TMsgDlgButtons) {
        ++r.dialogs;
        int n = 0;
        if (msg.find("last disk") == std::string::npos) std::sscanf(msg.c_str(), "Please insert disk volume %d", &n);
        result = prompt++ == c.give_up_at ? zip::mrCancel : zip::mrOk;
        if (result == zip::mrOk) s.Insert(n);
      };
    }
    r.worker.AssignZipFileName("A:\\set.zip");
    bool at_last_disk = c.give_up_at == 0 || c.unattended;
    if (at_last_disk && !c.unattended && c.use_event) {
      // OpenLastPart returns 1: an empty directory and OnDirUpdate, nothing reported.
      EXPECT_EQ(r.dir_updates, 1);
      EXPECT_TRUE(r.messages.empty());
    } else if (at_last_disk) {
      // Raised inside the quiet OpenLastPart: List stops without a report or an event.
      EXPECT_EQ(r.dir_updates, 0);
      EXPECT_TRUE(r.messages.empty());
    } else {
      EXPECT_EQ(r.worker.ErrorCode, kMsgCanceled);
      EXPECT_TRUE(r.worker.ZipFileName.empty());
      EXPECT_EQ(r.dir_updates, 1);
    }
    EXPECT_EQ(r.worker.EntryCount(), 0);
    // The join reports what the quiet directory read kept to itself, and creates nothing.
    prompt = 0;
    s.Insert(1);
    RecordingWorker j;
    j.worker.Unattended = c.unattended;
    j.worker.OnGetNextDisk = r.worker.OnGetNextDisk;
    j.worker.OnZipDialog = r.worker.OnZipDialog;
    std::string out = s.set.dir / "joined.zip";
    int32_t result = j.worker.ReadSpan("A:\\set.zip", out);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(out.empty() || !fs::exists(out));
    EXPECT_FALSE(fs::exists(s.set.dir / "joined.zip"));
    EXPECT_TRUE(j.Has(c.unattended ? kMsgUnattendedSpan : kMsgCanceled));
    if (c.give_up_at == 0) {
      // Declined through the event: raised by ReadSpan itself; cancelled at the dialog:
      // reported by OpenLastPart.
      EXPECT_EQ(result, c.use_event ? -7 : -9);
    }
    EXPECT_EQ(s.drive.critical_error_dialogs, 0);
  }
}

TEST(Spanned, EmptyRemovableDriveHasNoUsableDisk) {
  platform::RemovableDriveStandIn drive('B');
  platform::ScopedDriveLayer scope(&drive);
  RecordingWorker r;
  zip::ReaderTestSeam::SetDrive(r.worker, "B:\\", false);
  EXPECT_FALSE(r.worker.ReadVolumeInfo());
  EXPECT_EQ(drive.critical_error_dialogs, 0);
  EXPECT_GT(drive.empty_reads, 0);
  drive.Insert({"PKBACK# 004", "/tmp", 0, 1 << 20});
  EXPECT_TRUE(r.worker.ReadVolumeInfo());
  EXPECT_EQ(r.worker.VolumeLabel(), "PKBACK# 004");
  EXPECT_EQ(r.worker.DiskTotalSize(), 1 << 20);
}

TEST(Spanned, FindPartFileNumbersMatches) {
  ScratchDir dir;
  for (const char *n : {"set.zab", "set.zip", "set.z1", "setabc.zip", "set002.zip", "other.z01"})
    WriteAll(dir / n, "x");
  RecordingWorker r;
  EXPECT_EQ(r.worker.FindPartFile(dir / "set", true), "set.zip");  // .zab numbers 0
  EXPECT_EQ(r.worker.FindPartFile(dir / "set", false), "set002.zip");
  EXPECT_EQ(r.worker.FindPartFile(dir / "none", false), "");
  WriteAll(dir / "set.z03", "x");
  EXPECT_EQ(r.worker.FindPartFile(dir / "set", true), "set.z03");  // listed before set.zip
}

}  // namespace
}  // namespace qv::testing
