// The Win32 drive layer: the system's drive types, logical drives, volume information and free
// space.
#include "platform/drives.h"

#include "platform/win32/system.h"

#include "platform/drive_host.h"
#include "platform/path_strings.h"
#include "platform/system_state.h"
#include "platform/win32/util.h"

namespace qv::platform {
namespace {

// The root the system's drive calls take: "C:\" for "C:..." and "\\server\share\" for a UNC
// path; other paths are on the current directory's drive (a null root).
std::string RootOf(const std::string &path) {
  std::string p = win32::Backslashes(path);
  if (HasDriveLetter(p)) return p.substr(0, 2) + "\\";
  if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
    size_t server_end = NextPathDelimiter(p, 2);
    if (server_end == std::string::npos) return p + "\\";
    size_t share_end = NextPathDelimiter(p, server_end + 1);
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
    if (!EndsWithDelimiter(host)) host += '\\';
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

std::string HostSeparators(const std::string &path) { return win32::Backslashes(path); }

std::string NowhereDirectory() { return "\\\\?\\qv-empty-drive"; }

// The system's own layer (named for the POSIX build, where it is the POSIX one).
DriveLayer &PosixDrives() {
  static Win32DriveLayer layer;
  return layer;
}

}  // namespace qv::platform
