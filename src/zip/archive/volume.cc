// ReadVolumeInfo and QueryDiskSpace: the drive checks made before an archive is read.
#include <cctype>

#include "platform/drives.h"
#include "platform/system_state.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/zip_reader.h"

namespace qv::zip {

using namespace detail;

bool TZipReader::ReadVolumeInfo() {
  reading_.DiskTotalSize = 0;
  reading_.VolumeLabel.clear();
  const std::string &root = reading_.DriveRoot;
  char c = root.empty() ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  // A root starting with "\" is a network share or, on POSIX, a path without any drive.
  if (c != '\\') {
    if (c < 'A' || c > 'Z') throw EZipError::CreateByIdDrive(kMsgBadDrive, root);
    if ((platform::Drives().PresentDriveLetters() & (1u << (c - 'A'))) == 0)
      throw EZipError::CreateByIdDrive(kMsgDriveUndefined, root);
  }
  // A drive without a disk must fail quietly, not bring up the system's own error dialog.
  platform::ScopedErrorMode quiet(platform::kSemFailCriticalErrors);
  if (!reading_.DriveIsFixed) {
    std::string label;
    int error = 0;
    if (!platform::Drives().ReadVolumeLabel(root, label, error))
      return error == platform::kErrorGenFailure && (AddOptions & (1u << kAddDiskSpanErase)) != 0;
    reading_.VolumeLabel = label;
  }
  QueryDiskSpace(3);
  return c == '\\' || reading_.DiskTotalSize != -1;
}

void TZipReader::QueryDiskSpace(int which) {
  std::int64_t free = -1, total = -1;
  if (!platform::Drives().DiskSpace(reading_.DriveRoot, free, total)) free = total = -1;
  if (which & 1) reading_.DiskFreeSpace = free;
  if (which & 2) reading_.DiskTotalSize = total;
}

}  // namespace qv::zip
