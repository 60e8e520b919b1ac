// The system-independent part of the drive layer: the installed layer, the drive-letter test
// and the removable-drive stand-in, which maps its letter into host directories.
#include "platform/drives.h"

#include <atomic>

#include "platform/drive_host.h"
#include "platform/system_state.h"

namespace qv::platform {
namespace {

std::atomic<DriveLayer *> installed{nullptr};

}  // namespace

bool HasDriveLetter(const std::string &path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

DriveLayer &Drives() {
  DriveLayer *layer = installed.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : PosixDrives();
}

DriveLayer *SetDriveLayer(DriveLayer *layer) { return installed.exchange(layer); }

// Kept in upper case, because OnMyDrive compares against it and PresentDriveLetters counts from
// 'A'.
RemovableDriveStandIn::RemovableDriveStandIn(char letter)
    : letter_(static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter)) {}

void RemovableDriveStandIn::Insert(Disk disk) { inserted_ = std::move(disk); }
void RemovableDriveStandIn::Eject() { inserted_.reset(); }

// With an empty queue the disk already in the drive stays there.
bool RemovableDriveStandIn::InsertNext() {
  if (queued_.empty()) return false;
  inserted_ = std::move(queued_.front());
  queued_.pop_front();
  return true;
}

int RemovableDriveStandIn::AnswerPrompt(void *drive, const QuorvaneDialog *dialog) {
  auto *self = static_cast<RemovableDriveStandIn *>(drive);
  self->prompts.emplace_back(dialog->message != nullptr ? dialog->message : "");
  return self->InsertNext() ? QUORVANE_RESULT_OK : QUORVANE_RESULT_CANCEL;
}

// HasDriveLetter goes first, so path[0] exists and is a letter; clearing bit 0x20 then turns 'a'
// (0x61) into 'A' (0x41).
bool RemovableDriveStandIn::OnMyDrive(const std::string &path) const {
  return HasDriveLetter(path) && (path[0] & ~0x20) == letter_;
}

void RemovableDriveStandIn::NoteEmptyRead() {
  ++empty_reads;
  if ((ErrorMode() & kSemFailCriticalErrors) == 0) ++critical_error_dialogs;
}

DriveType RemovableDriveStandIn::TypeOf(const std::string &root) {
  return OnMyDrive(root) ? DriveType::kRemovable : PosixDrives().TypeOf(root);
}

uint32_t RemovableDriveStandIn::PresentDriveLetters() {
  // The bit is set with or without a disk: letter D gives 1u << 3, which is 8.
  return PosixDrives().PresentDriveLetters() | 1u << (letter_ - 'A');
}

bool RemovableDriveStandIn::ReadVolumeLabel(const std::string &root, std::string &label, int &error) {
  if (!OnMyDrive(root)) return PosixDrives().ReadVolumeLabel(root, label, error);
  label.clear();
  if (!inserted_) {
    NoteEmptyRead();
    error = kErrorNotReady;
    return false;
  }
  label = inserted_->label.substr(0, 255);
  error = 0;
  return true;
}

bool RemovableDriveStandIn::DiskSpace(const std::string &path, int64_t &free_to_caller, int64_t &total) {
  if (!OnMyDrive(path)) return PosixDrives().DiskSpace(path, free_to_caller, total);
  if (!inserted_) {
    // The two sizes keep their old values here.
    NoteEmptyRead();
    return false;
  }
  free_to_caller = inserted_->free_bytes;
  total = inserted_->total_bytes;
  return true;
}

std::string RemovableDriveStandIn::HostPath(const std::string &path) {
  if (!OnMyDrive(path)) return PosixDrives().HostPath(path);
  // Without a disk, the drive's paths lead nowhere that exists.
  std::string base = inserted_ ? inserted_->directory : NowhereDirectory();
  std::string rest = HostSeparators(path.substr(2));
  // A path may lack a separator after the colon: on POSIX "A:x" gives "x", then "/x", while "A:"
  // yields the directory alone.
  if (!rest.empty() && rest[0] != kHostSeparator) rest.insert(0, 1, kHostSeparator);
  return base + rest;
}

}  // namespace qv::platform
