// The Win32 drive layer (the system's drive types, logical drives, volume information and free
// space) and the removable-drive stand-in the tests install over it.
#include "platform/drives.h"

#include "platform/win32/system.h"

#include <atomic>

#include "platform/system_state.h"
#include "platform/win32/util.h"

namespace qv::platform {
namespace {

std::atomic<DriveLayer *> installed{nullptr};

// The root the system's drive calls take: "C:\" for "C:..." and "\\server\share\" for a UNC
// path; other paths are on the current directory's drive (a null root).
std::string RootOf(const std::string &path) {
  std::string p = win32::Backslashes(path);
  if (HasDriveLetter(p)) return p.substr(0, 2) + "\\";
  if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
    size_t server_end = p.find('\\', 2);
    if (server_end == std::string::npos) return p + "\\";
    size_t share_end = p.find('\\', server_end + 1);
    return share_end == std::string::npos ? p + "\\" : p.substr(0, share_end + 1);
  }
  return {};
}

class Win32DriveLayer : public DriveLayer {
 public:
  DriveType TypeOf(const std::string &root) override {
    std::string r = RootOf(root);
    // A prefix with a colon that is no drive letter names no drive at all.
    if (r.empty() && root.size() >= 2 && root[1] == ':') return DriveType::kNoRootDir;
    return static_cast<DriveType>(GetDriveTypeA(r.empty() ? nullptr : r.c_str()));
  }

  uint32_t PresentDriveLetters() override { return GetLogicalDrives(); }

  bool ReadVolumeLabel(const std::string &root, std::string &label, int &error) override {
    label.clear();
    std::string r = RootOf(root);
    char name[MAX_PATH + 1] = {};
    DWORD serial = 0, max_component = 0, flags = 0;
    if (!GetVolumeInformationA(r.empty() ? nullptr : r.c_str(), name, sizeof name, &serial,
                               &max_component, &flags, nullptr, 0)) {
      error = static_cast<int>(GetLastError());
      if (error == 0) error = kErrorGenFailure;
      return false;
    }
    label.assign(name);
    if (label.size() > 255) label.resize(255);
    error = 0;
    return true;
  }

  bool DiskSpace(const std::string &path, int64_t &free_to_caller, int64_t &total) override {
    // The sizes of the volume holding the path's directory.
    std::string host = win32::Backslashes(path);
    DWORD a = host.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(host.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0)
      host = host.empty() ? std::string(".") : win32::DirectoryOf(host);
    if (host.back() != '\\') host += '\\';
    ULARGE_INTEGER caller, all, free_all;
    if (!GetDiskFreeSpaceExA(host.c_str(), &caller, &all, &free_all)) return false;
    free_to_caller = static_cast<int64_t>(caller.QuadPart);
    total = static_cast<int64_t>(all.QuadPart);
    return true;
  }

  // The system reaches every path itself; a drive-like prefix that is no letter leads nowhere.
  std::string HostPath(const std::string &path) override {
    if (path.size() >= 2 && path[1] == ':' && !HasDriveLetter(path)) return {};
    return win32::Backslashes(path);
  }
};

}  // namespace

bool HasDriveLetter(const std::string &path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The system's own layer (named for the POSIX build, where it is the POSIX one).
DriveLayer &PosixDrives() {
  static Win32DriveLayer layer;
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
  std::string base = inserted_ ? inserted_->directory : std::string("\\\\?\\qv-empty-drive");
  std::string rest = win32::Backslashes(path.substr(2));
  if (!rest.empty() && rest[0] != '\\') rest.insert(0, "\\");
  return base + rest;
}

}  // namespace qv::platform
