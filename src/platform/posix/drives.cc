// The POSIX drive layer and the removable-drive stand-in.
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>

#include "platform/system_state.h"

namespace qv::platform {
namespace {

std::atomic<DriveLayer *> installed{nullptr};

std::string Slashes(const std::string &path) {
  std::string out = path;
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

class PosixDriveLayer : public DriveLayer {
 public:
  DriveType TypeOf(const std::string &root) override {
    // Any "X:" prefix names a drive POSIX does not have.
    if (root.size() >= 2 && root[1] == ':') return DriveType::kNoRootDir;
    return DriveType::kFixed;
  }

  uint32_t PresentDriveLetters() override { return 0; }

  bool ReadVolumeLabel(const std::string &root, std::string &label, int &error) override {
    label.clear();
    if (TypeOf(root) == DriveType::kNoRootDir) {
      error = kErrorPathNotFound;
      return false;
    }
    error = 0;
    return true;
  }

  bool DiskSpace(const std::string &path, int64_t &free_to_caller, int64_t &total) override {
    // The sizes of the file system holding the path's directory.
    if (TypeOf(path) == DriveType::kNoRootDir) return false;
    std::string host = HostPath(path);
    if (host.empty()) host = ".";
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      size_t slash = host.rfind('/');
      host = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    }
    struct statvfs vfs {};
    if (::statvfs(host.c_str(), &vfs) != 0) return false;
    free_to_caller = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    total = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
    return true;
  }

  // A path on a drive POSIX does not have maps to no host path at all, so that "C:\x" can
  // never become the relative path "C:/x".
  std::string HostPath(const std::string &path) override {
    if (path.size() >= 2 && path[1] == ':') return {};
    return Slashes(path);
  }
};

}  // namespace

bool HasDriveLetter(const std::string &path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

DriveLayer &PosixDrives() {
  static PosixDriveLayer layer;
  return layer;
}

DriveLayer &Drives() {
  DriveLayer *layer = installed.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : PosixDrives();
}

DriveLayer *SetDriveLayer(DriveLayer *layer) { return installed.exchange(layer); }

RemovableDriveStandIn::RemovableDriveStandIn(char letter)
    : letter_(static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter)) {}

void RemovableDriveStandIn::Insert(Disk disk) { inserted_ = std::move(disk); }
void RemovableDriveStandIn::Eject() { inserted_.reset(); }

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
  std::string base = inserted_ ? inserted_->directory : std::string("/nonexistent/qv-empty-drive");
  std::string rest = Slashes(path.substr(2));
  if (!rest.empty() && rest[0] != '/') rest.insert(0, "/");
  return base + rest;
}

}  // namespace qv::platform
