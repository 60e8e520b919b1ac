// The drive layer: POSIX answers, and the removable stand-in tests use for labelled disks.
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/drives.h"
#include "platform/system_state.h"

namespace qv::platform {
namespace {

TEST(DrivesTest, PosixHasNoDriveLettersAndFixedDrives) {
  DriveLayer &d = Drives();
  EXPECT_EQ(d.PresentDriveLetters(), 0u);
  EXPECT_EQ(d.TypeOf("/tmp/"), DriveType::kFixed);
  EXPECT_EQ(d.TypeOf("\\\\server\\share\\"), DriveType::kFixed);
  EXPECT_EQ(d.TypeOf("C:\\"), DriveType::kNoRootDir);
  EXPECT_EQ(d.TypeOf("1:\\"), DriveType::kNoRootDir);
  // A non-empty start value shows that a successful read really writes the empty label.
  std::string label = "x";
  int error = -1;
  EXPECT_TRUE(d.ReadVolumeLabel("/", label, error));
  EXPECT_EQ(label, "");
  EXPECT_FALSE(d.ReadVolumeLabel("C:\\", label, error));
  int64_t free_bytes = -1, total = -1;
  // The file need not exist as long as its directory does; the call further down fails because the
  // directory is missing too.
  ASSERT_TRUE(d.DiskSpace("\\tmp\\no-such-file.zip", free_bytes, total));
  EXPECT_GT(total, 0);
  EXPECT_GE(free_bytes, 0);
  EXPECT_FALSE(d.DiskSpace("/no/such/dir/x", free_bytes, total));
  EXPECT_EQ(d.HostPath("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(d.HostPath("C:\\x"), "");
  EXPECT_TRUE(HasDriveLetter("c:x"));
  EXPECT_FALSE(HasDriveLetter("1:x"));
}

TEST(DrivesTest, RemovableStandInHasLabelsAndCountsCriticalErrors) {
  RemovableDriveStandIn drive('a');
  ScopedDriveLayer scope(&drive);
  DriveLayer &d = Drives();
  EXPECT_EQ(d.TypeOf("A:\\"), DriveType::kRemovable);
  EXPECT_EQ(d.TypeOf("/tmp"), DriveType::kFixed);
  // Bit 0 stands for A, so this drive alone gives the mask 1.
  EXPECT_EQ(d.PresentDriveLetters(), 1u);

  std::string label;
  int error = 0;
  EXPECT_FALSE(d.ReadVolumeLabel("A:\\", label, error));
  EXPECT_EQ(error, kErrorNotReady);
  EXPECT_EQ(drive.critical_error_dialogs, 1);
  {
    // The read still fails and counts in empty_reads, now 2, but this mode keeps the dialog count
    // at 1. Leaving the block puts the mode back to 0.
    ScopedErrorMode quiet(kSemFailCriticalErrors);
    EXPECT_FALSE(d.ReadVolumeLabel("a:\\", label, error));
  }
  EXPECT_EQ(drive.empty_reads, 2);
  EXPECT_EQ(drive.critical_error_dialogs, 1);
  EXPECT_EQ(ErrorMode(), 0u);

  drive.Queue({"PKBACK# 001", "/disks/one"});
  drive.Queue({"PKBACK# 002", "/disks/two"});
  ASSERT_TRUE(drive.InsertNext());
  EXPECT_TRUE(d.ReadVolumeLabel("A:\\", label, error));
  EXPECT_EQ(label, "PKBACK# 001");
  EXPECT_EQ(d.HostPath("A:\\set\\x.zip"), "/disks/one/set/x.zip");
  ASSERT_TRUE(drive.InsertNext());
  // A path without a backslash after the colon also starts at the disk's root, and it follows the
  // disk inserted last.
  EXPECT_EQ(d.HostPath("A:x.zip"), "/disks/two/x.zip");
  // With the queue empty nothing is inserted and the second disk stays in the drive.
  EXPECT_FALSE(drive.InsertNext());
  EXPECT_EQ(drive.Inserted()->label, "PKBACK# 002");

  // As a dialog handler it answers disk prompts by inserting the next disk.
  drive.Queue({"PKBACK# 003", "/disks/three"});
  SetDialogHandler(&RemovableDriveStandIn::AnswerPrompt, &drive);
  DialogRequest prompt;
  prompt.message = "Please insert disk volume 3 of 3";
  EXPECT_EQ(PresentDialog(prompt).modal_result, QUORVANE_RESULT_OK);
  EXPECT_EQ(drive.Inserted()->label, "PKBACK# 003");
  EXPECT_EQ(PresentDialog(prompt).modal_result, QUORVANE_RESULT_CANCEL);
  // The handler holds the address of the local drive, so it must be removed before the test
  // returns.
  SetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(drive.prompts, (std::vector<std::string>{prompt.message, prompt.message}));
}

}  // namespace
}  // namespace qv::platform
