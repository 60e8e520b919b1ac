/* A stand-in engine library for the loader tests. Compile-time switches choose its kind, its
 * version, whether it has an exec entry and a private version; test-only controls set the exec
 * result and count the calls. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "unzeng.h"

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
static int callback_action = -1;
static int32_t callback_result = 0;

/* What the last exec call saw: the record's bytes and copies of the strings it pointed to. */
static UnzEngCommandRecord seen;
static char seen_archive[1024], seen_password[256], seen_dir[1024], seen_specs[4][256];
static int seen_archive_existed = 0;

EXPORT void FakeSetResult(int32_t result) { next_result = result; }
/* Makes the next exec calls send one callback with this action (-1: none) first. */
EXPORT void FakeSetCallbackAction(int action) { callback_action = action; }
EXPORT int32_t FakeCallbackResult(void) { return callback_result; }
EXPORT int FakeExecCalls(void) { return exec_calls; }
EXPORT int FakeNullCalls(void) { return null_calls; }
EXPORT void *FakeLastRecord(void) { return last_record; }
EXPORT const UnzEngCommandRecord *FakeSeenRecord(void) { return &seen; }
EXPORT const char *FakeSeenArchive(void) { return seen_archive; }
EXPORT const char *FakeSeenPassword(void) { return seen_password; }
EXPORT const char *FakeSeenDir(void) { return seen_dir; }
EXPORT const char *FakeSeenSpec(int i) { return seen_specs[i & 3]; }
EXPORT int FakeSeenArchiveExisted(void) { return seen_archive_existed; }

#ifndef FAKE_NO_EXEC
static void Copy(char *dst, size_t size, const char *src) {
  if (src == NULL) {
    dst[0] = '\0';
    return;
  }
  snprintf(dst, size, "%s", src);
}

static void Observe(UnzEngCommandRecord *r) {
  FILE *f;
  int i;
  memcpy(&seen, r, sizeof seen);
  Copy(seen_archive, sizeof seen_archive, r->ArchiveNamePtr);
  Copy(seen_password, sizeof seen_password, r->PasswordPtr);
  Copy(seen_dir, sizeof seen_dir, r->ExtractDirPtr);
  for (i = 0; i < 4; ++i)
    Copy(seen_specs[i], sizeof seen_specs[i], i < r->SpecCount ? r->SpecArrayPtr[i].Spec : NULL);
  {
    char native[1024];
    char *c;
    Copy(native, sizeof native, r->ArchiveNamePtr);
    for (c = native; *c != '\0'; ++c)
      if (*c == '\\') *c = '/';
    f = r->ArchiveNamePtr != NULL ? fopen(native, "rb") : NULL;
  }
  seen_archive_existed = f != NULL;
  if (f != NULL) fclose(f);
  if (callback_action >= 0 && r->CallbackProc != NULL) {
    UnzEngCallbackRecord cb;
    memset(&cb, 0, sizeof cb);
    cb.Caller = r->Caller;
    cb.ActionCode = callback_action;
    strcpy(cb.Text.TextArea, "entry.txt");
    callback_result = r->CallbackProc(&cb);
  }
}
#endif

#ifndef FAKE_NO_EXEC
EXPORT int32_t EXEC_NAME(UnzEngCommandRecord *record) {
  if (record == NULL) {
    ++null_calls;
    return 0;
  }
  ++exec_calls;
  last_record = record;
  Observe(record);
  return next_result;
}
#endif

EXPORT int32_t VERSION_NAME(void) { return FAKE_VERSION; }

#ifdef FAKE_PRIV_VERSION
EXPORT int32_t PRIV_NAME(void) { return FAKE_PRIV_VERSION; }
#endif
