// The steps the one-document export and the batch share.
#ifndef QV_CONVERT_EXPORT_STEPS_H
#define QV_CONVERT_EXPORT_STEPS_H

#include "convert/convert.h"
#include "platform/exceptions.h"

namespace qv::convert {

// Connects when not connected, opens doc, chooses the save format by the version and saves the
// active document as out. The document Open returned is handed back through *opened when it is
// given, else released at once. Raises what the calls raise.
void OpenAndSave(TWordServer &word, Variant &doc, Variant &out, Ref<Dispatch> *opened);

// The one message box of a failed export (caption "Error", one OK button), with *failure filled
// when it is given.
void ReportExportFailure(const Exception &e, ExportFailure *failure);

}  // namespace qv::convert

#endif  // QV_CONVERT_EXPORT_STEPS_H
