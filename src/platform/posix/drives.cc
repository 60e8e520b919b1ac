// The POSIX drive layer.
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/drive_host.h"
#include "platform/system_state.h"

namespace qv::platform {
namespace {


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
    if (host.empty()) host.assign(1, '.');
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
    return HostSeparators(path);
  }
};

}  // namespace

std::string HostSeparators(const std::string &path) {
  std::string out = path;
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string NowhereDirectory() { return "/nonexistent/qv-empty-drive"; }

DriveLayer &PosixDrives() {
  static PosixDriveLayer layer;
  return layer;
}

}  // namespace qv::platform
