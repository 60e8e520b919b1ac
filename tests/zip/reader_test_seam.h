// The reader's test seam: puts a reader in the state a step starts from where no operation of
// its own gets it there alone (a drive to check without an archive on it, the figures of a
// read for a reset to clear). Tests only; the reader names it a friend.
#ifndef QV_TESTS_ZIP_READER_TEST_SEAM_H
#define QV_TESTS_ZIP_READER_TEST_SEAM_H

#include <cstdint>
#include <string>

#include "zip/archive/zip_reader.h"

namespace qv::zip {

struct ReaderTestSeam {
  // The drive ReadVolumeInfo checks.
  static void SetDrive(TZipReader &reader, const std::string &root, bool fixed) {
    reader.reading_.DriveRoot = root;
    reader.reading_.DriveIsFixed = fixed;
  }
  // Figures a directory read leaves behind.
  static void SetReadFigures(TZipReader &reader, std::uint64_t data_start, bool spanned) {
    reader.reading_.ArchiveDataStart = data_start;
    reader.reading_.IsSpanned = spanned;
  }
};

}  // namespace qv::zip

#endif  // QV_TESTS_ZIP_READER_TEST_SEAM_H
