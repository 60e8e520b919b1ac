// The three entry points: the busy and abort rules, the record's sanity checks, and the one
// place where every failure becomes a result code.
#include <atomic>
#include <new>

#include "engine_error.h"
#include "extractor.h"
#include "host.h"
#include "unzeng.h"

namespace {

std::atomic<bool> g_running{false};

bool RecordMakesSense(const UnzEngCommandRecord &r) {
  if (r.TailConstant != 7) return false;
  if (r.SpecCount < 0 || (r.SpecCount > 0 && r.SpecArrayPtr == nullptr)) return false;
  if (r.InputFromMemory != 0) {
    if (r.InputBuffer == nullptr && r.InputSize != 0) return false;
  } else if (r.ArchiveNamePtr == nullptr || *r.ArchiveNamePtr == '\0') {
    return false;
  }
  if (r.OutputToMemory != 0 && r.OutputBuffer == nullptr && r.OutputSize != 0) return false;
  return true;
}

}  // namespace

extern "C" {

UNZENG_API int32_t UNZENG_CALL UnzEngExec(UnzEngCommandRecord *record) {
  if (record == nullptr) {
    if (!g_running.load()) return 0;
    unzeng::g_abort_requested = true;
    return UNZENG_ABORT_SEEN;
  }
  bool expected = false;
  if (!g_running.compare_exchange_strong(expected, true)) return UNZENG_BUSY;
  unzeng::g_abort_requested = false;
  int32_t result;
  try {
    result = RecordMakesSense(*record) ? unzeng::RunExtraction(*record) : UNZENG_BAD_RECORD;
  } catch (const unzeng::StopRequest &stop) {
    result = stop.result;
  } catch (const std::bad_alloc &) {
    result = UNZENG_NO_MEMORY;
  } catch (...) {
    // Anything else is an engine fault; no exception may cross into the caller.
    result = UNZENG_BAD_ARCHIVE;
  }
  unzeng::g_abort_requested = false;
  g_running = false;
  return result;
}

UNZENG_API int32_t UNZENG_CALL GetUnzEngVersion(void) { return UNZENG_VERSION; }

UNZENG_API int32_t UNZENG_CALL GetUnzEngPrivVersion(void) { return UNZENG_PRIV_VERSION; }

}  // extern "C"
