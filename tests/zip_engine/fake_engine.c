/* A stand-in engine library for the loader tests. Compile-time switches choose its kind, its
 * version, whether it has an exec entry and a private version; test-only controls set the exec
 * result and count the calls. */
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef FAKE_ZIP_KIND
#define EXEC_NAME ZipEngExec
#define VERSION_NAME GetZipEngVersion
#define PRIV_NAME GetZipEngPrivVersion
#else
#define EXEC_NAME UnzEngExec
#define VERSION_NAME GetUnzEngVersion
#define PRIV_NAME GetUnzEngPrivVersion
#endif

static int32_t next_result = 0;
static int exec_calls = 0;
static int null_calls = 0;
static void *last_record = NULL;

EXPORT void FakeSetResult(int32_t result) { next_result = result; }
EXPORT int FakeExecCalls(void) { return exec_calls; }
EXPORT int FakeNullCalls(void) { return null_calls; }
EXPORT void *FakeLastRecord(void) { return last_record; }

#ifndef FAKE_NO_EXEC
EXPORT int32_t EXEC_NAME(void *record) {
  if (record == NULL) {
    ++null_calls;
    return 0;
  }
  ++exec_calls;
  last_record = record;
  return next_result;
}
#endif

EXPORT int32_t VERSION_NAME(void) { return FAKE_VERSION; }

#ifdef FAKE_PRIV_VERSION
EXPORT int32_t PRIV_NAME(void) { return FAKE_PRIV_VERSION; }
#endif
