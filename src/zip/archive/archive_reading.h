// The state of reading one archive or set of parts: the part open now, which part it is, what
// the reader has found out about the archive (sizes, where its end record, directory and data
// lie) and about the drive it is on. TZipReader keeps one and alone writes it; callers read
// the figures through the reader's accessors of the same names.
#ifndef QV_ZIP_ARCHIVE_ARCHIVE_READING_H
#define QV_ZIP_ARCHIVE_ARCHIVE_READING_H

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "zip/archive/archive_part.h"
#include "zip/archive/zip_format.h"

namespace qv::zip {

struct ArchiveReading {
  ArchivePart part;                 // the part being read; every read is bounded by its real size
  std::string ArchivePath;          // the archive file or part now open or wanted
  std::int32_t CurrentDisk = -1;    // the part opened by number (0-based); -1: the last is wanted
  std::int32_t LastDiskNumber = 0;  // the end record's number of this disk; 0 for a single file
  bool IsSpanned = false;           // a spanning marker first, or the end record's disk above 0
  bool NewDiskWanted = false;       // a disk change is asked for even when the drive is readable
  std::uint64_t ArchiveFileSize = 0;   // the archive's logical end, or the directory's part size
  std::uint64_t PhysicalFileSize = 0;  // the size of the file holding the end record
  std::uint64_t EOCPosition = 0;       // where the end record stands
  std::uint64_t CentralDirOffset = 0;  // where the central directory was read
  std::uint64_t ArchiveDataStart = 0;  // where zip data begins, after any prefixed program
  bool StructureWarning = false;       // the directory is not where the end record says
  // The host pair ConvertName converts by: of the last central header read, and after a read
  // that succeeded of the last one from a host other than MS-DOS (0 and 20 when none), which
  // CommentHost and CommentVersion gather while the read runs.
  std::uint8_t HostSystem = 0;
  std::uint8_t MadeByVersion = 0;
  std::uint8_t CommentHost = 0;
  std::uint8_t CommentVersion = 0;
  // Time stamp of the last part of a join. The platform's 32-bit file date is too coarse to
  // give the joined file the part's exact time, so the full stamp is kept.
  platform::FileStamp SourceFileDate;
  std::uint8_t CopyProgressKind = 0;  // 0 none, 1 total progress, 2 item progress
  // The archive's drive, as ReadVolumeInfo finds it; sizes -1 when unknown.
  std::string DriveRoot;  // drive letter, colon and backslash; empty without drive
  bool DriveIsFixed = true;
  std::string VolumeLabel;
  std::int64_t DiskTotalSize = 0;
  std::int64_t DiskFreeSpace = 0;

  // Forgets the figures of the archive read before, as a directory read (and the worker's
  // Reset) starts: the size of its file, where its directory and data started, whether it was
  // spanned, and the comment's host pair. The rest stays: what is read across operations (the
  // part number and the set's last disk by the disk prompts and the extraction's join, the
  // last header's host pair by ConvertName, the drive's data), and what a read sets before it
  // reads it (the end record's position, the logical size, the structure warning). The part is
  // closed already: no operation leaves one open.
  void ForgetArchive() {
    PhysicalFileSize = 0;
    CentralDirOffset = 0;
    ArchiveDataStart = 0;
    IsSpanned = false;
    CommentHost = format::kHostMsDos;
    CommentVersion = format::kDefaultSpecVersion;
  }
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_ARCHIVE_READING_H
