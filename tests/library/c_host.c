/* A host written in C: loads libquorvane.so with dlopen, binds the exports by name and checks the
 * last-error contract. Usage: c_host LIBRARY WORKDIR */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "quorvane.h"

typedef void (*color8_fn)(const char *);
typedef int (*last_error_fn)(char *, size_t);

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(int argc, char **argv) {
  void *lib;
  color8_fn color8;
  last_error_fn last_error;
  char text[512], missing[1024];
  struct stat st;
  if (argc < 3) {
    fprintf(stderr, "usage: c_host LIBRARY WORKDIR\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void **)&color8 = dlsym(lib, "Color8");
  *(void **)&last_error = dlsym(lib, "QuorvaneLastError");
  CHECK(color8 != NULL && last_error != NULL);
  CHECK(dlsym(lib, "Unzip") != NULL && dlsym(lib, "Html") != NULL);
  CHECK(dlsym(lib, "QuorvaneSetDialogHandler") != NULL);
  if (color8 == NULL || last_error == NULL) return 1;

  mkdir(argv[2], 0755);
  snprintf(missing, sizeof missing, "%s/does-not-exist.bmp", argv[2]);
  remove(missing);

  /* A missing file: the exception is caught at the boundary and recorded. */
  color8(missing);
  CHECK(last_error(NULL, 0) > 0);
  CHECK(last_error(text, sizeof text) == (int)strlen(text));
  CHECK(stat(missing, &st) != 0);
  /* The text is cut to the buffer and still terminated. */
  CHECK(last_error(text, 4) > 3 && strlen(text) == 3);

  /* A null argument is an empty path: it fails the same way and crashes nothing. */
  color8(NULL);
  CHECK(last_error(NULL, 0) > 0);

  dlclose(lib);
  if (failures == 0) printf("c host ok\n");
  return failures == 0 ? 0 : 1;
}
