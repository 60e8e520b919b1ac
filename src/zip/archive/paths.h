// File and path utilities the zip component shares: positioning in large files, creating
// directory paths, converting and joining paths, deleting a file with or without the recycle
// bin, and telling fixed drives from others. Free functions without state; paths are ANSI byte
// strings in which double-byte characters are units (see platform/path_strings.h).
#ifndef QV_ZIP_ARCHIVE_PATHS_H
#define QV_ZIP_ARCHIVE_PATHS_H

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/path_strings.h"

namespace qv::zip {

using platform::ConvertSlashes;
using platform::JoinPath;
using platform::SetTrailingDelimiter;

// Moves the position of `file` by a 64-bit `offset` from `origin` (0 start, 1 current position,
// 2 end) and returns the new position, or -1 on failure.
int64_t SeekFile(platform::FileHandle file, int origin, int64_t offset);

// True for the empty path and for an existing directory.
bool IsDirectory(const std::string &path);

// Creates `path` and every missing parent. True when the directory exists afterwards (the
// empty path and a bare drive count as existing). Stops at the first directory that cannot be
// created; the ones created before stay. Trailing and doubled delimiters are allowed.
bool MakeDirPath(const std::string &path);

// Deletes a file silently: for good when `final`, else to the recycle bin. A name without a
// directory part is taken in the current directory. Returns -1 when no such file exists (the
// shell is not asked), otherwise the shell operation's result (0 = success).
int32_t RemoveFile(const std::string &name, bool final);

// True when the drive of `root` is a fixed disk, a remote drive or a RAM disk.
bool IsFixedDrive(const std::string &root);

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_PATHS_H
