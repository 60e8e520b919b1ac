// Small helpers shared by the reader's operations: raising a zip error by number (the numbers
// themselves are public, reader_messages.h), the drive root of a name, and the dialog contexts
// of the disk prompts.
#ifndef QV_ZIP_ARCHIVE_READER_SUPPORT_H
#define QV_ZIP_ARCHIVE_READER_SUPPORT_H

#include <cstdint>
#include <string>

#include "zip/archive/reader_messages.h"
#include "zip/core/dialog_types.h"
#include "zip/core/zip_error.h"

namespace qv::zip::detail {

using namespace reader_message;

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

// Extra-step codes the reader sends with report_kind::kExtraStart (zip/core/progress.h).
inline constexpr int32_t kStepLoadDirectory = 9;
inline constexpr int32_t kStepJoin = 10;

}  // namespace qv::zip::detail

#endif  // QV_ZIP_ARCHIVE_READER_SUPPORT_H
