/* A Windows host written in C: loads Quorvane.dll with LoadLibrary, binds each chore by name and
 * by ordinal (both must be the same function), and calls each one.
 * Usage: win_c_host DLL WORKDIR [FIXTURES]   or   win_c_host DLL WORKDIR --word SERVER.DLL */
#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>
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
  int passwords;
  int kind;
  char title[256];
  char message[1024];
};

static int Answer(void *context, const QuorvaneDialog *dialog) {
  struct Seen *seen = (struct Seen *)context;
  ++seen->count;
  if (getenv("QV_SHOW_DIALOGS") != NULL) fprintf(stderr, "dialog %d: %s: %s\n", dialog->kind, dialog->title, dialog->message);
  if (dialog->kind == QUORVANE_DIALOG_PASSWORD && dialog->password != NULL && dialog->password_size > 6) {
    ++seen->passwords;
    strcpy(dialog->password, "secret");
    return QUORVANE_RESULT_OK;
  }
  seen->kind = dialog->kind;
  snprintf(seen->title, sizeof seen->title, "%s", dialog->title ? dialog->title : "");
  snprintf(seen->message, sizeof seen->message, "%s", dialog->message ? dialog->message : "");
  return dialog->cancel_button >= 0 ? QUORVANE_RESULT_CANCEL : QUORVANE_RESULT_OK;
}

/* True when the two files hold the same bytes. */
static int SameFile(const char *a, const char *b) {
  FILE *fa = fopen(a, "rb"), *fb = fopen(b, "rb");
  int same = fa != NULL && fb != NULL, ca, cb;
  while (same) {
    ca = fgetc(fa);
    cb = fgetc(fb);
    if (ca != cb) same = 0;
    if (ca == EOF) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

/* Unzips FIXTURES\name into WORK\name-out and checks each listed file against the original. */
static void CheckUnzip(unzip_fn unzip, struct Seen *seen, const char *fixtures, const char *work,
                       const char *name, const char *const *files, int expect_passwords) {
  char archive[MAX_PATH], out[MAX_PATH], got[MAX_PATH], want[MAX_PATH];
  int i;
  snprintf(archive, sizeof archive, "%s\\%s", fixtures, name);
  snprintf(out, sizeof out, "%s\\%s-out", work, name);
  seen->passwords = 0;
  CreateDirectoryA(out, NULL);  /* the destination must exist */
  unzip(archive, out, "*.*");
  CHECK(seen->passwords == expect_passwords);
  for (i = 0; files[i] != NULL; ++i) {
    snprintf(got, sizeof got, "%s\\%s", out, files[i]);
    snprintf(want, sizeof want, "%s\\src\\%s", fixtures, files[i]);
    if (!SameFile(got, want)) {
      fprintf(stderr, "%s: %s differs from the original\n", name, files[i]);
      ++failures;
    }
  }
}

/* Unzip, taken by its ordinal, on an archive of each method by 7z and Python's zipfile, and on
 * one whose entries use every method: each file as the original. */
static void CheckMethods(unzip_fn unzip, last_error_fn last_error, struct Seen *seen,
                         const char *fixtures, const char *work) {
  static const char *const archives[] = {
      "7z_Copy.zip", "7z_Deflate.zip", "7z_Deflate64.zip", "7z_BZip2.zip", "7z_LZMA.zip",
      "7z_XZ.zip", "python_stored.zip", "python_deflated.zip", "python_bzip2.zip",
      "python_lzma.zip", NULL};
  static const char *const two[] = {"a.txt", "sub\\b.bin", NULL};
  static const char *const methods[] = {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "XZ",
                                        "Zstandard", NULL};
  char dir[MAX_PATH], src[MAX_PATH], out[MAX_PATH], got[MAX_PATH], want[MAX_PATH];
  char text[512];
  int i, j;
  snprintf(dir, sizeof dir, "%s\\methods", fixtures);
  for (i = 0; archives[i] != NULL; ++i) CheckUnzip(unzip, seen, dir, work, archives[i], two, 0);
  CheckUnzip(unzip, seen, dir, work, "every_method.zip", two + 2, 0);
  CHECK(last_error(text, sizeof text) == 0);
  snprintf(src, sizeof src, "%s\\src", dir);
  snprintf(out, sizeof out, "%s\\every_method.zip-out", work);
  for (i = 0; methods[i] != NULL; ++i) {
    for (j = 0; two[j] != NULL; ++j) {
      snprintf(got, sizeof got, "%s\\%s\\%s", out, methods[i], two[j]);
      snprintf(want, sizeof want, "%s\\%s", src, two[j]);
      if (!SameFile(got, want)) {
        fprintf(stderr, "every_method.zip: %s\\%s differs from the original\n", methods[i], two[j]);
        ++failures;
      }
    }
  }
}

/* Several threads unzip at once: each waits for its turn, extracts and is told of the skipped
 * PPMd entry, never of a busy engine. */
struct UnzipJob {
  unzip_fn unzip;
  last_error_fn last_error;
  char archive[MAX_PATH], out[MAX_PATH], told[512];
};

static DWORD WINAPI RunUnzipJob(LPVOID arg) {
  struct UnzipJob *job = (struct UnzipJob *)arg;
  CreateDirectoryA(job->out, NULL);
  job->unzip(job->archive, job->out, "*.*");
  job->last_error(job->told, sizeof job->told);
  return 0;
}

static void CheckThreadedUnzip(unzip_fn unzip, last_error_fn last_error, const char *fixtures,
                               const char *work) {
  enum { kThreads = 4 };
  static struct UnzipJob jobs[kThreads];
  HANDLE threads[kThreads];
  char got[MAX_PATH], want[MAX_PATH];
  int i;
  for (i = 0; i < kThreads; ++i) {
    jobs[i].unzip = unzip;
    jobs[i].last_error = last_error;
    snprintf(jobs[i].archive, sizeof jobs[i].archive, "%s\\plain.zip", fixtures);
    snprintf(jobs[i].out, sizeof jobs[i].out, "%s\\threaded%d", work, i);
    threads[i] = CreateThread(NULL, 0, RunUnzipJob, &jobs[i], 0, NULL);
    CHECK(threads[i] != NULL);
  }
  for (i = 0; i < kThreads; ++i) {
    if (threads[i] == NULL) continue;
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
    CHECK(strstr(jobs[i].told, "ppmd.txt (1 entry failed)") != NULL);
    snprintf(got, sizeof got, "%s\\deflated.txt", jobs[i].out);
    snprintf(want, sizeof want, "%s\\src\\deflated.txt", fixtures);
    CHECK(SameFile(got, want));
  }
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

/* Html through the system's registry: registers the recording server DLL under the word
 * processor's class in the prefix's class registry, initialises the object model as a host
 * must, and checks the calls the server logged. */
static int RunRegisteredWord(HMODULE lib, const char *work, const char *dll) {
  static const char kKey[] = "CLSID\\{000209FF-0000-0000-C000-000000000046}";
  static const char *const kExpected[] = {
      "CreateInstance", "Documents",
      "Open(s:C:\\docs\\report.doc,omitted,omitted,false,omitted,omitted,omitted,omitted,omitted,omitted)",
      "Version", "Version", "Version", "ActiveDocument",
      "SaveAs(s:C:\\docs\\report.html,i:10,omitted,omitted,omitted,omitted,omitted,omitted,omitted,omitted,"
      "omitted)",
      "Quit(omitted,omitted,omitted)", NULL};
  html_fn html = (html_fn)(void (*)(void))GetProcAddress(lib, MAKEINTRESOURCEA(2));
  set_handler_fn set_handler = (set_handler_fn)(void (*)(void))GetProcAddress(lib, "QuorvaneSetDialogHandler");
  char full[MAX_PATH], key[256], log[MAX_PATH], env[MAX_PATH + 16], line[512];
  struct Seen seen;
  HKEY h;
  FILE *f;
  int i = 0;
  if (GetFullPathNameA(dll, sizeof full, full, NULL) == 0) return 1;
  CreateDirectoryA(work, NULL);
  snprintf(log, sizeof log, "%s\\word.log", work);
  DeleteFileA(log);
  snprintf(env, sizeof env, "QV_WORD_LOG=%s", log);
  _putenv(env);
  _putenv("QV_WORD_VERSION=10.0");
  snprintf(key, sizeof key, "%s\\InprocServer32", kKey);
  CHECK(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, NULL, 0, KEY_WRITE, NULL, &h, NULL) == ERROR_SUCCESS);
  RegSetValueExA(h, NULL, 0, REG_SZ, (const BYTE *)full, (DWORD)strlen(full) + 1);
  RegSetValueExA(h, "ThreadingModel", 0, REG_SZ, (const BYTE *)"Apartment", 10);
  RegCloseKey(h);

  memset(&seen, 0, sizeof seen);
  set_handler(Answer, &seen);
  CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
  html("C:\\docs\\report.doc", "C:\\docs\\report.html");
  CoUninitialize();
  set_handler(NULL, NULL);
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kKey);
  CHECK(seen.count == 0);

  f = fopen(log, "r");
  CHECK(f != NULL);
  if (f != NULL) {
    while (fgets(line, sizeof line, f) != NULL) {
      line[strcspn(line, "\r\n")] = '\0';
      if (kExpected[i] == NULL || strcmp(line, kExpected[i]) != 0) {
        fprintf(stderr, "call %d: got \"%s\", expected \"%s\"\n", i, line, kExpected[i] ? kExpected[i] : "(none)");
        ++failures;
      }
      if (kExpected[i] != NULL) ++i;
    }
    fclose(f);
    CHECK(kExpected[i] == NULL);
  }
  FreeLibrary(lib);
  if (failures == 0) printf("registered word processor ok\n");
  return failures == 0 ? 0 : 1;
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
    fprintf(stderr, "usage: win_c_host DLL WORKDIR [FIXTURES]\n");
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
  if (argc > 4 && strcmp(argv[3], "--word") == 0) return RunRegisteredWord(lib, argv[2], argv[4]);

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

  /* Unzip of a missing archive tells the user through the handler, raises nothing, and tells
   * the host through QuorvaneLastError. */
  snprintf(path, sizeof path, "%s\\missing.zip", argv[2]);
  snprintf(out, sizeof out, "%s\\unzipped", argv[2]);
  seen.count = 0;
  unzip(path, out, "*.*");
  CHECK(seen.count >= 1);
  CHECK(last_error(text, sizeof text) > 0);
  CHECK(strncmp(text, "EZipError: ", 11) == 0);

  /* Real archives through UNZENG.DLL: deflate, stored, bzip2, traditional encryption and AES,
   * the passwords answered through the handler; the PPMd entry is skipped. */
  if (argc > 3) {
    static const char *const plain[] = {"deflated.txt", "sub\\stored.bin", "bzip2.txt", NULL};
    static const char *const zipcrypto[] = {"zipcrypto.txt", NULL};
    static const char *const aes[] = {"aes.txt", NULL};
    CheckUnzip(unzip, &seen, argv[3], argv[2], "plain.zip", plain, 0);
    snprintf(path, sizeof path, "%s\\plain.zip-out\\ppmd.txt", argv[2]);
    CHECK(GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES);
    /* The host is told which entry was not extracted. */
    CHECK(last_error(text, sizeof text) > 0);
    CHECK(strncmp(text, "EZipError: ", 11) == 0 && strstr(text, "ppmd.txt (1 entry failed)") != NULL);
    CheckThreadedUnzip(unzip, last_error, argv[3], argv[2]);
    CheckUnzip(unzip, &seen, argv[3], argv[2], "zipcrypto.zip", zipcrypto, 1);
    CheckUnzip(unzip, &seen, argv[3], argv[2], "aes.zip", aes, 1);
    CHECK(last_error(NULL, 0) == 0);
    CheckMethods((unzip_fn)(void (*)(void))GetProcAddress(lib, MAKEINTRESOURCEA(1)), last_error, &seen,
                 argv[3], argv[2]);
  }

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
