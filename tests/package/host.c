/* A host program built against the library as a user builds it (through the installed CMake
 * package, pkg-config, or the source tree as a subproject), linked to libquorvane.so, not
 * loaded by hand. Usage: host VERSION WORKDIR BITMAP ARCHIVE ENTRY TEXT [DOCUMENT]
 * checks that QuorvaneVersion is VERSION; reduces BITMAP (a copy) in place; extracts ARCHIVE into
 * WORKDIR/unzipped, where ENTRY must then hold TEXT; with DOCUMENT, converts it to
 * WORKDIR/document.html. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <quorvane.h>

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The last call's error, printed when there is one; returns its length. */
static int LastError(const char *call) {
  char text[1024];
  int n = QuorvaneLastError(text, sizeof text);
  if (n > 0) printf("%s: %s\n", call, text);
  return n;
}

static long ReadAll(const char *path, char *buffer, size_t size) {
  FILE *f = fopen(path, "rb");
  size_t n;
  if (f == NULL) return -1;
  n = fread(buffer, 1, size - 1, f);
  fclose(f);
  buffer[n] = '\0';
  return (long)n;
}

int main(int argc, char **argv) {
  char path[4096], missing[4096], content[4096];
  unsigned char header[64];
  struct stat st;
  if (argc < 7) {
    fprintf(stderr, "usage: host VERSION WORKDIR BITMAP ARCHIVE ENTRY TEXT [DOCUMENT]\n");
    return 2;
  }
  printf("version %s\n", QuorvaneVersion());
  CHECK(strcmp(QuorvaneVersion(), argv[1]) == 0);

  /* Color8: the bitmap becomes 8 bits a pixel. */
  Color8(argv[3]);
  CHECK(LastError("Color8") == 0);
  CHECK(ReadAll(argv[3], (char *)header, sizeof header) > 30);
  CHECK(header[28] == 8 && header[29] == 0);
  /* A missing file is told through the last-error slot. */
  snprintf(missing, sizeof missing, "%s/missing.bmp", argv[2]);
  Color8(missing);
  CHECK(LastError("Color8 (missing file)") > 0);

  /* Unzip, through the engine the library loads from its private folder. */
  snprintf(path, sizeof path, "%s/unzipped", argv[2]);
  mkdir(path, 0755);
  Unzip(argv[4], path, "*.*");
  CHECK(LastError("Unzip") == 0);
  snprintf(path, sizeof path, "%s/unzipped/%s", argv[2], argv[5]);
  CHECK(ReadAll(path, content, sizeof content) >= 0 && strcmp(content, argv[6]) == 0);

  /* Html, through the office module the library loads from its private folder. */
  if (argc > 7) {
    snprintf(path, sizeof path, "%s/document.html", argv[2]);
    Html(argv[7], path);
    CHECK(LastError("Html") == 0);
    CHECK(stat(path, &st) == 0 && st.st_size > 0);
  }

  if (failures == 0) printf("host ok\n");
  return failures == 0 ? 0 : 1;
}
