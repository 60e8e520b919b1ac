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
typedef const char *(*version_fn)(void);

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static unsigned U32(const unsigned char *p) {
  return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

static void Put32(unsigned char *p, unsigned v) {
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16),
  p[3] = (unsigned char)(v >> 24);
}

/* A 5 x 3 24-bit bitmap of a few colours (rows of 16 bytes). */
static int WriteSmall24(const char *path) {
  unsigned char file[54 + 48];
  int x, y;
  FILE *f;
  memset(file, 0, sizeof file);
  file[0] = 'B', file[1] = 'M';
  Put32(file + 2, sizeof file);
  Put32(file + 10, 54);
  Put32(file + 14, 40);
  Put32(file + 18, 5);
  Put32(file + 22, 3);
  file[26] = 1, file[28] = 24;
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      unsigned char *p = file + 54 + y * 16 + x * 3;
      p[0] = (unsigned char)(x * 60), p[1] = (unsigned char)(y * 100), p[2] = (unsigned char)(255 - x * 50);
    }
  f = fopen(path, "wb");
  if (f == NULL) return -1;
  if (fwrite(file, 1, sizeof file, f) != sizeof file) {
    fclose(f);
    return -1;
  }
  return fclose(f) == 0 ? 0 : -1;
}

static int ReadHeader(const char *path, unsigned char *header) {
  FILE *f = fopen(path, "rb");
  size_t n;
  if (f == NULL) return -1;
  n = fread(header, 1, 54, f);
  fclose(f);
  return n == 54 ? 0 : -1;
}

int main(int argc, char **argv) {
  void *lib;
  color8_fn color8;
  last_error_fn last_error;
  version_fn version;
  char text[512], missing[1024], bmp[1024];
  unsigned char header[54];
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
  *(void **)&version = dlsym(lib, "QuorvaneVersion");
  CHECK(version != NULL);
  if (color8 == NULL || last_error == NULL || version == NULL) return 1;
  /* The project's version, as the build was told it. */
  CHECK(version() != NULL && strcmp(version(), QV_EXPECTED_VERSION) == 0);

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
  /* Asking the version leaves the failure to be read. */
  CHECK(strcmp(version(), QV_EXPECTED_VERSION) == 0);
  CHECK(last_error(NULL, 0) > 0);

  /* A null argument is an empty path: it fails the same way and crashes nothing. */
  color8(NULL);
  CHECK(last_error(NULL, 0) > 0);

  /* A real 24-bit bitmap becomes 8-bit with a 256-entry colour table. */
  snprintf(bmp, sizeof bmp, "%s/small24.bmp", argv[2]);
  CHECK(WriteSmall24(bmp) == 0);
  color8(bmp);
  CHECK(last_error(text, sizeof text) == 0);
  CHECK(ReadHeader(bmp, header) == 0);
  CHECK(header[28] == 8 && header[29] == 0);                         /* bits per pixel */
  CHECK(U32(header + 46) == 256);                                    /* colours used */
  CHECK(U32(header + 10) == 14 + 40 + 256 * 4);                      /* pixel offset */
  CHECK(U32(header + 18) == 5 && U32(header + 22) == 3);             /* width, height */
  remove(bmp);

  dlclose(lib);
  if (failures == 0) printf("c host ok\n");
  return failures == 0 ? 0 : 1;
}
