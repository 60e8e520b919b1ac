/* A C host that calls Unzip through the loaded library: a plain and an encrypted archive (the
 * password given through the dialog handler), a missing archive (one dialog, no exception, the
 * failure told through QuorvaneLastError), an entry that cannot be written (told with its name)
 * and an archive on a drive that is not present (the exception, read through QuorvaneLastError).
 * Usage: c_host_unzip LIBRARY WORKDIR */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "quorvane.h"

typedef void (*unzip_fn)(const char *, const char *, const char *);
typedef int (*last_error_fn)(char *, size_t);
typedef void (*set_handler_fn)(QuorvaneDialogHandler, void *);

static int failures = 0;
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

static int dialogs = 0, password_dialogs = 0;

static int Answer(void *context, const QuorvaneDialog *d) {
  (void)context;
  ++dialogs;
  if (d->kind == QUORVANE_DIALOG_PASSWORD) {
    ++password_dialogs;
    snprintf(d->password, d->password_size, "%s", "c-host-pw");
  }
  return QUORVANE_RESULT_OK;
}

static int FileHolds(const char *path, const char *text) {
  char buf[256];
  size_t n;
  FILE *f = fopen(path, "rb");
  if (f == NULL) return 0;
  n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  return strcmp(buf, text) == 0;
}

int main(int argc, char **argv) {
  void *lib;
  unzip_fn unzip;
  last_error_fn last_error;
  set_handler_fn set_handler;
  char cmd[4096], path[1024], out[1024], text[512];
  if (argc < 3) {
    fprintf(stderr, "usage: c_host_unzip LIBRARY WORKDIR\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void **)&unzip = dlsym(lib, "Unzip");
  *(void **)&last_error = dlsym(lib, "QuorvaneLastError");
  *(void **)&set_handler = dlsym(lib, "QuorvaneSetDialogHandler");
  if (unzip == NULL || last_error == NULL || set_handler == NULL) return 1;
  set_handler(Answer, NULL);

  snprintf(cmd, sizeof cmd,
           "rm -rf '%s' && mkdir -p '%s/src/d' '%s/out' && cd '%s/src' && printf plain > d/p.txt"
           " && printf secret > s.txt && zip -q ../plain.zip d/p.txt && zip -q -P c-host-pw"
           " ../enc.zip s.txt",
           argv[2], argv[2], argv[2], argv[2]);
  CHECK(system(cmd) == 0);
  snprintf(out, sizeof out, "%s/out", argv[2]);

  snprintf(path, sizeof path, "%s/plain.zip", argv[2]);
  unzip(path, out, "*.*");
  CHECK(last_error(NULL, 0) == 0);
  snprintf(path, sizeof path, "%s/out/d/p.txt", argv[2]);
  CHECK(FileHolds(path, "plain"));
  CHECK(dialogs == 0);

  snprintf(path, sizeof path, "%s/enc.zip", argv[2]);
  unzip(path, out, "*.*");
  CHECK(last_error(NULL, 0) == 0);
  snprintf(path, sizeof path, "%s/out/s.txt", argv[2]);
  CHECK(FileHolds(path, "secret"));
  CHECK(password_dialogs == 1);

  /* A missing archive: one dialog, nothing raised, and the host is told. */
  dialogs = 0;
  snprintf(path, sizeof path, "%s/absent.zip", argv[2]);
  unzip(path, out, "*.*");
  CHECK(last_error(text, sizeof text) > 0);
  CHECK(strcmp(text, "EZipError: Zip file could not be opened") == 0);
  CHECK(dialogs == 1);

  /* An entry that cannot be written: the others are extracted, the host is told which one. */
  snprintf(cmd, sizeof cmd,
           "mkdir -p '%s/blocked/d/p.txt' && cd '%s/src' && printf other > o.txt &&"
           " zip -q ../blocked.zip o.txt d/p.txt",
           argv[2], argv[2]);
  CHECK(system(cmd) == 0);
  snprintf(path, sizeof path, "%s/blocked.zip", argv[2]);
  snprintf(out, sizeof out, "%s/blocked", argv[2]);
  unzip(path, out, "*.*");
  CHECK(last_error(text, sizeof text) > 0);
  CHECK(strncmp(text, "EZipError: ", 11) == 0 && strstr(text, "d\\p.txt (1 entry failed)") != NULL);
  snprintf(path, sizeof path, "%s/blocked/o.txt", argv[2]);
  CHECK(FileHolds(path, "other"));
  snprintf(out, sizeof out, "%s/out", argv[2]);

  unzip("C:\\a.zip", out, "*.*");
  CHECK(last_error(text, sizeof text) > 0);
  CHECK(strncmp(text, "EZipError: ", 11) == 0);

  /* Null arguments are empty strings: no archive name, one dialog, nothing raised. */
  dialogs = 0;
  unzip(NULL, NULL, NULL);
  CHECK(last_error(text, sizeof text) > 0);
  CHECK(strcmp(text, "EZipError: Error - no zip file specified!") == 0);
  CHECK(dialogs == 1);

  set_handler(NULL, NULL);
  dlclose(lib);
  if (failures == 0) printf("c host unzip ok\n");
  return failures == 0 ? 0 : 1;
}
