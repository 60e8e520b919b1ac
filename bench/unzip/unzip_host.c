/* Unzip through the whole stack: loads libquorvane.so and calls its Unzip export once.
 * Usage: unzip_host LIBQUORVANE ARCHIVE DEST */
#include <dlfcn.h>
#include <stdio.h>

typedef void (*unzip_fn)(const char *, const char *, const char *);
typedef int (*last_error_fn)(char *, size_t);

int main(int argc, char **argv) {
  void *lib;
  unzip_fn unzip;
  last_error_fn last_error;
  char text[512];
  if (argc != 4) {
    fprintf(stderr, "usage: unzip_host LIBQUORVANE ARCHIVE DEST\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  *(void **)&unzip = dlsym(lib, "Unzip");
  *(void **)&last_error = dlsym(lib, "QuorvaneLastError");
  unzip(argv[2], argv[3], "*.*");
  if (last_error(text, sizeof text) > 0) {
    fprintf(stderr, "%s\n", text);
    return 1;
  }
  return 0;
}
