// The archive structure: the reader that lists an archive's directory, finds the parts of
// split and spanned sets and joins them (zip_reader.h), the directory entry record, the part
// names and the style a set on disk uses, the file and path utilities, the self-extractor
// settings and the message numbers the reader reports. Include this header, or one of the
// headers below.
#ifndef QV_ZIP_ARCHIVE_ARCHIVE_H
#define QV_ZIP_ARCHIVE_ARCHIVE_H

#include "zip/archive/compatible_names.h"
#include "zip/archive/dir_entry.h"
#include "zip/archive/part_names.h"
#include "zip/archive/paths.h"
#include "zip/archive/reader_messages.h"
#include "zip/archive/sfx.h"
#include "zip/archive/zip_reader.h"

#endif  // QV_ZIP_ARCHIVE_ARCHIVE_H
