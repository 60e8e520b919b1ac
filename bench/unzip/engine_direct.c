/* The engine driven directly: loads libunzeng.so and runs one command record that extracts
 * every entry (directories kept, overwrite), with a callback that answers nothing.
 * Usage: engine_direct LIBUNZENG ARCHIVE DEST */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "unzeng.h"

static int32_t UNZENG_CALL Quiet(UnzEngCallbackRecord *r) {
  (void)r;
  return 0;
}

typedef int32_t(UNZENG_CALL *exec_fn)(UnzEngCommandRecord *);

int main(int argc, char **argv) {
  void *lib;
  exec_fn exec;
  UnzEngCommandRecord r;
  UnzEngSpecEntry spec;
  int32_t n;
  if (argc != 4) {
    fprintf(stderr, "usage: engine_direct LIBUNZENG ARCHIVE DEST\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  *(void **)&exec = dlsym(lib, "UnzEngExec");
  memset(&r, 0, sizeof r);
  memset(&spec, 0, sizeof spec);
  r.CallbackProc = Quiet;
  r.PasswordPtr = "";
  r.Reserved40 = -1;
  r.DirNamesFlag = -1;
  r.OverwriteFlag = -1;
  r.ArchiveNamePtr = argv[2];
  r.ExtractDirPtr = argv[3];
  r.PasswordReqCount = 1;
  r.TailConstant = 7;
  r.EngineVersion = 178;
  (void)spec;
  n = exec(&r);
  if (n < 0) {
    fprintf(stderr, "engine result %d\n", n);
    return 1;
  }
  return 0;
}
