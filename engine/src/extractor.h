// One extraction run: the command record in, the UnzEngExec result out.
#pragma once

#include "unzeng.h"

namespace unzeng {

// Runs the extraction the record describes. Returns the number of entries extracted or tested,
// or a negative UNZENG_* result. Throws StopRequest (a callback or abort ended the run) and
// std::bad_alloc; every other failure is reported through the callback.
int32_t RunExtraction(const UnzEngCommandRecord &cmd);

}  // namespace unzeng
