// The drive layer: drive types, present drive letters, volume labels, disk sizes and the
// mapping of system paths to host paths. The POSIX layer has no drive letters: every path
// without one is on a fixed drive with an empty label, and a path with a drive letter is on a
// drive that is not present. Tests replace the layer, for example with a removable drive.
#ifndef QV_PLATFORM_DRIVES_H
#define QV_PLATFORM_DRIVES_H

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "quorvane.h"

namespace qv::platform {

// The platform's drive types, by their numbers.
enum class DriveType : int {
  kUnknown = 0,
  kNoRootDir = 1,  // the root is invalid or its drive is not present
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdRom = 5,
  kRamDisk = 6,
};

// System error codes the layer reports.
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorNotReady = 21;  // a removable drive without a disk
constexpr int kErrorGenFailure = 31;

// True when `path` starts with a letter A-Z or a-z and a colon.
bool HasDriveLetter(const std::string &path);

class DriveLayer {
 public:
  virtual ~DriveLayer() = default;

  // The type of the drive `root` is on ("C:\", "\\server\share\", "/home/", ...).
  virtual DriveType TypeOf(const std::string &root) = 0;
  // Bit n is set when the drive with letter 'A' + n is present.
  virtual uint32_t PresentDriveLetters() = 0;
  // The volume label of the medium in the drive of `root` (at most 255 bytes). False, with a
  // system error code in `error`, when no medium can be read.
  virtual bool ReadVolumeLabel(const std::string &root, std::string &label, int &error) = 0;
  // Bytes available to the caller and total bytes of the volume holding `path`; false when
  // they cannot be had.
  virtual bool DiskSpace(const std::string &path, int64_t &free_to_caller, int64_t &total) = 0;
  // The host file-system path for a system path: "\" becomes "/", and a drive the layer stands
  // in for is mapped to where its medium lives. Empty for a path on a drive that is not
  // present: the file layer then fails every operation on it.
  virtual std::string HostPath(const std::string &path) = 0;
};

// The layer in use: the one installed by SetDriveLayer, else the POSIX layer.
DriveLayer &Drives();
// Installs `layer` (borrowed; null restores the POSIX layer) and returns the one installed
// before (null for the POSIX layer). Process-wide; install before operations start.
DriveLayer *SetDriveLayer(DriveLayer *layer);

// The POSIX layer, exposed so that stand-ins can delegate to it.
DriveLayer &PosixDrives();

// A removable drive with one letter, for tests: disks with volume labels can be inserted and
// ejected (a dialog handler that answers a disk prompt can insert the next one). Paths on its
// letter map into the inserted disk's directory; every other path goes to the POSIX layer.
class RemovableDriveStandIn : public DriveLayer {
 public:
  struct Disk {
    std::string label;      // volume label
    std::string directory;  // host directory holding the disk's files
    int64_t free_bytes = 0;
    int64_t total_bytes = 1 << 20;
  };

  explicit RemovableDriveStandIn(char letter);

  void Insert(Disk disk);
  void Eject();
  // Queues disks that InsertNext inserts in turn.
  void Queue(Disk disk) { queued_.push_back(std::move(disk)); }
  // Inserts the next queued disk (ejecting the current one); false when none is queued.
  bool InsertNext();
  const std::optional<Disk> &Inserted() const { return inserted_; }

  // A dialog handler (for SetDialogHandler, with the stand-in as context) that plays the user
  // at the drive: it notes each prompt's message in `prompts`, inserts the next queued disk and
  // answers OK, or answers Cancel when no disk is left.
  static int AnswerPrompt(void *drive, const QuorvaneDialog *dialog);
  std::vector<std::string> prompts;

  // Reads of the empty drive, and those of them made without kSemFailCriticalErrors in the
  // error mode (each of which would have shown the platform's critical-error dialog).
  int empty_reads = 0;
  int critical_error_dialogs = 0;

  DriveType TypeOf(const std::string &root) override;
  uint32_t PresentDriveLetters() override;
  bool ReadVolumeLabel(const std::string &root, std::string &label, int &error) override;
  bool DiskSpace(const std::string &path, int64_t &free_to_caller, int64_t &total) override;
  std::string HostPath(const std::string &path) override;

 private:
  bool OnMyDrive(const std::string &path) const;
  void NoteEmptyRead();

  char letter_;
  std::optional<Disk> inserted_;
  std::deque<Disk> queued_;
};

// Installs a layer for a scope and restores the previous one when it ends.
class ScopedDriveLayer {
 public:
  explicit ScopedDriveLayer(DriveLayer *layer) : previous_(SetDriveLayer(layer)) {}
  ~ScopedDriveLayer() { SetDriveLayer(previous_); }
  ScopedDriveLayer(const ScopedDriveLayer &) = delete;
  ScopedDriveLayer &operator=(const ScopedDriveLayer &) = delete;

 private:
  DriveLayer *previous_;
};

}  // namespace qv::platform

#endif  // QV_PLATFORM_DRIVES_H
