// The few POSIX calls the portable suites use to set up their fixtures, on the C library of
// Windows. Force-included into those suites only; the code under test never sees it.
#ifndef QV_TESTS_WINDOWS_POSIX_COMPAT_H
#define QV_TESTS_WINDOWS_POSIX_COMPAT_H

#include <direct.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef __cplusplus
inline int mkdir(const char *path, int) { return _mkdir(path); }

inline char *mkdtemp(char *name) {
  if (_mktemp_s(name, strlen(name) + 1) != 0) return nullptr;
  return _mkdir(name) == 0 ? name : nullptr;
}

inline int setenv(const char *name, const char *value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char *name) { return _putenv_s(name, ""); }
#endif

#endif  // QV_TESTS_WINDOWS_POSIX_COMPAT_H
