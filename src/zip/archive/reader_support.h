// Small helpers shared by the reader's operations: raising a zip error by number, the drive
// root of a name, and the dialog contexts of the disk prompts.
#ifndef QV_ZIP_ARCHIVE_READER_SUPPORT_H
#define QV_ZIP_ARCHIVE_READER_SUPPORT_H

#include <cstdint>
#include <string>

#include "zip/core/dialog_types.h"
#include "zip/core/zip_error.h"

namespace qv::zip::detail {

[[noreturn]] inline void Raise(int32_t id, bool show = true) { throw EZipError::CreateById(id, show); }

// The drive part of a name's absolute form followed by "\": "C:\" for "C:\dir\a.zip",
// "\\server\share\" for a network name, and "\" for a name without a drive (every POSIX path).
std::string DriveRootOf(const std::string &name);

// The path utilities the reader uses, behind one name each.
// "/" to "\" (double-byte characters skipped as units).
std::string Backslashes(const std::string &name);
// Fixed, remote or RAM drive (anything but removable and the like).
bool FixedDrive(const std::string &root);
// Removes an existing file, into the recycle bin unless final.
void RemoveExisting(const std::string &name, bool final);

// The drive letter handed to OnGetNextDisk: the first character of the root.
inline std::string DriveLetterOf(const std::string &root) { return root.substr(0, 1); }

// Dialog contexts of the disk prompts.
inline constexpr uint32_t kInsertDiskContext = DialogContext(zdkWarning, 10009);
inline constexpr uint32_t kInsertLastDiskContext = DialogContext(zdkError, 10010);
inline constexpr TMsgDlgButtons kButtonsOkCancel = MakeButtons({mbOK, mbCancel});

// Message numbers of the reader.
enum Msg : int32_t {
  kMsgCopying = 10105,
  kMsgNoMemory = 10103,
  kMsgSeekReadingZip = 10201,
  kMsgUnknownInList = 10202,
  kMsgStructureWarning = 10203,
  kMsgGarbageAtEnd = 10204,
  kMsgInputMissing = 11001,
  kMsgZipNotOpened = 11002,
  kMsgBadDrive = 11003,
  kMsgDriveUndefined = 11004,
  kMsgCanceled = 11007,
  kMsgSeekInput = 11008,
  kMsgCreateOutput = 11009,
  kMsgReadEndRecord = 11011,
  kMsgReadLocal = 11012,
  kMsgReadCentral = 11013,
  kMsgLocalSignature = 11014,
  kMsgCentralSignature = 11015,
  kMsgReadLocalName = 11016,
  kMsgReadCentralName = 11017,
  kMsgReadLocalExtra = 11018,
  kMsgReadCentralExtra = 11019,
  kMsgReadDescriptor = 11020,
  kMsgReadData = 11021,
  kMsgReadComment = 11022,
  kMsgReadArchiveComment = 11023,
  kMsgUnknownInJoin = 11024,
  kMsgUnattendedSpan = 11025,
  kMsgLocalNotFound = 11026,
  kMsgNoTempFile = 11027,
  kMsgWriteLocal = 11028,
  kMsgWriteCentral = 11029,
  kMsgWriteEndRecord = 11030,
  kMsgSpanMarker = 11031,
  kMsgInsertLastDisk = 11033,
  kMsgInsertDisk = 11034,
  kMsgInDrive = 11035,
  kMsgNotValidZip = 11036,
  kMsgLoadingDirectory = 11409,
  kMsgJoining = 11410,
  kMsgTraceGetNewDisk = 11602,
};

// Extra-step codes the reader sends with report_kind::kExtraStart (zip/core/progress.h).
inline constexpr int32_t kStepLoadDirectory = 9;
inline constexpr int32_t kStepJoin = 10;

}  // namespace qv::zip::detail

#endif  // QV_ZIP_ARCHIVE_READER_SUPPORT_H
