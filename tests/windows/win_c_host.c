/* A Windows host written in C: loads Quorvane.dll with LoadLibrary, binds each chore by name and
 * by ordinal (both must be the same function), and calls each one. Usage: win_c_host DLL WORKDIR */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "quorvane.h"

typedef void(QUORVANE_CALL *unzip_fn)(const char *, const char *, const char *);
typedef void(QUORVANE_CALL *html_fn)(const char *, const char *);
typedef void(QUORVANE_CALL *color8_fn)(const char *);
typedef int (*last_error_fn)(char *, size_t);
typedef void (*set_handler_fn)(QuorvaneDialogHandler, void *);

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

struct Seen {
  int count;
  int kind;
  char title[256];
  char message[1024];
};

static int Answer(void *context, const QuorvaneDialog *dialog) {
  struct Seen *seen = (struct Seen *)context;
  ++seen->count;
  seen->kind = dialog->kind;
  snprintf(seen->title, sizeof seen->title, "%s", dialog->title ? dialog->title : "");
  snprintf(seen->message, sizeof seen->message, "%s", dialog->message ? dialog->message : "");
  return dialog->cancel_button >= 0 ? QUORVANE_RESULT_CANCEL : QUORVANE_RESULT_OK;
}

/* A 24-bit BMP of w x h pixels, each a different colour. */
static int WriteBmp(const char *path, int w, int h) {
  FILE *f = fopen(path, "wb");
  int row = (w * 3 + 3) & ~3, x, y;
  unsigned size = 54u + (unsigned)(row * h);
  unsigned char header[54] = {'B', 'M'};
  if (f == NULL) return 0;
  memcpy(header + 2, &size, 4);
  header[10] = 54;
  header[14] = 40;
  memcpy(header + 18, &w, 4);
  memcpy(header + 22, &h, 4);
  header[26] = 1;
  header[28] = 24;
  fwrite(header, 1, sizeof header, f);
  for (y = 0; y < h; ++y) {
    for (x = 0; x < row; ++x) fputc(x < w * 3 ? (x * 7 + y * 13) & 0xFF : 0, f);
  }
  fclose(f);
  return 1;
}

int main(int argc, char **argv) {
  HMODULE lib;
  unzip_fn unzip;
  html_fn html;
  color8_fn color8;
  last_error_fn last_error;
  set_handler_fn set_handler;
  struct Seen seen;
  char text[512], path[MAX_PATH], out[MAX_PATH];
  unsigned char head[64];
  FILE *f;
  if (argc < 3) {
    fprintf(stderr, "usage: win_c_host DLL WORKDIR\n");
    return 2;
  }
  lib = LoadLibraryA(argv[1]);
  if (lib == NULL) {
    fprintf(stderr, "LoadLibrary failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  unzip = (unzip_fn)(void (*)(void))GetProcAddress(lib, "Unzip");
  html = (html_fn)(void (*)(void))GetProcAddress(lib, "Html");
  color8 = (color8_fn)(void (*)(void))GetProcAddress(lib, "Color8");
  last_error = (last_error_fn)(void (*)(void))GetProcAddress(lib, "QuorvaneLastError");
  set_handler = (set_handler_fn)(void (*)(void))GetProcAddress(lib, "QuorvaneSetDialogHandler");
  CHECK(unzip != NULL && html != NULL && color8 != NULL && last_error != NULL && set_handler != NULL);
  /* The ordinals name the same functions. */
  CHECK(GetProcAddress(lib, MAKEINTRESOURCEA(1)) == GetProcAddress(lib, "Unzip"));
  CHECK(GetProcAddress(lib, MAKEINTRESOURCEA(2)) == GetProcAddress(lib, "Html"));
  CHECK(GetProcAddress(lib, MAKEINTRESOURCEA(3)) == GetProcAddress(lib, "Color8"));
  CHECK(GetProcAddress(lib, MAKEINTRESOURCEA(1)) != NULL);
  /* No decorated names beside the plain ones. */
  CHECK(GetProcAddress(lib, "Color8@4") == NULL && GetProcAddress(lib, "_Color8@4") == NULL);
  if (failures != 0) return 1;

  CreateDirectoryA(argv[2], NULL);
  memset(&seen, 0, sizeof seen);
  set_handler(Answer, &seen);

  /* Color8 by ordinal on a real bitmap: the file becomes an 8-bit one. */
  snprintf(path, sizeof path, "%s\\picture.bmp", argv[2]);
  CHECK(WriteBmp(path, 40, 30));
  ((color8_fn)(void (*)(void))GetProcAddress(lib, MAKEINTRESOURCEA(3)))(path);
  CHECK(last_error(text, sizeof text) == 0);
  f = fopen(path, "rb");
  CHECK(f != NULL);
  if (f != NULL) {
    CHECK(fread(head, 1, sizeof head, f) == sizeof head);
    fclose(f);
    CHECK(head[0] == 'B' && head[1] == 'M' && head[28] == 8);
  }

  /* A missing bitmap: recorded for QuorvaneLastError, cut to the buffer, the file not made. */
  snprintf(path, sizeof path, "%s\\does-not-exist.bmp", argv[2]);
  DeleteFileA(path);
  color8(path);
  CHECK(last_error(NULL, 0) > 0);
  CHECK(last_error(text, sizeof text) == (int)strlen(text));
  CHECK(strncmp(text, "EFOpenError: ", 13) == 0);
  CHECK(last_error(text, 4) > 3 && strlen(text) == 3);
  CHECK(GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES);
  color8(NULL);
  CHECK(last_error(NULL, 0) > 0);

  /* Unzip of a missing archive tells the user through the handler and raises nothing. */
  snprintf(path, sizeof path, "%s\\missing.zip", argv[2]);
  snprintf(out, sizeof out, "%s\\unzipped", argv[2]);
  seen.count = 0;
  unzip(path, out, "*.*");
  CHECK(seen.count >= 1);
  CHECK(last_error(NULL, 0) == 0);

  /* Html of a missing document ends in one error message box. */
  snprintf(path, sizeof path, "%s\\missing.doc", argv[2]);
  snprintf(out, sizeof out, "%s\\missing.html", argv[2]);
  seen.count = 0;
  html(path, out);
  CHECK(seen.count == 1);
  CHECK(GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES);

  set_handler(NULL, NULL);
  FreeLibrary(lib);
  if (failures == 0) printf("windows c host ok\n");
  return failures == 0 ? 0 : 1;
}
