// Zip records are decoded and patched with the platform's bounds-checked cursor, whose default
// overrun handler throws CursorOverrun. Every little-endian value of an archive goes through it.
#ifndef QV_ZIP_ARCHIVE_BYTE_CURSOR_H
#define QV_ZIP_ARCHIVE_BYTE_CURSOR_H

#include "platform/byte_cursor.h"

namespace qv::zip {

using platform::ByteCursor;
using platform::BytePatcher;
using platform::CursorOverrun;

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_BYTE_CURSOR_H
