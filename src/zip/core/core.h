// The zip component's core: message catalogue and EZipError, the worker base with its progress
// dispatcher and reports, and the dialog box. Include this header, or one of the headers below.
#ifndef QV_ZIP_CORE_CORE_H
#define QV_ZIP_CORE_CORE_H

#include "zip/core/dialog_box.h"
#include "zip/core/dialog_types.h"
#include "zip/core/messages.h"
#include "zip/core/object.h"
#include "zip/core/progress.h"
#include "zip/core/zip_base.h"
#include "zip/core/zip_error.h"

#endif  // QV_ZIP_CORE_CORE_H
