// Forced into the shared tests when they are built for Windows: the few
// POSIX environment calls they use, on top of the C runtime's own.
#pragma once

#if defined(_WIN32)
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

#if defined(_WIN32)
#include <direct.h>
#include <io.h>

// A new folder from a template ending in XXXXXX, as POSIX mkdtemp.
inline char* mkdtemp(char* pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[260];
    size_t length = strlen(pattern);
    if (length + 1 > sizeof candidate) return nullptr;
    memcpy(candidate, pattern, length + 1);
    if (_mktemp_s(candidate, length + 1) != 0) return nullptr;
    if (_mkdir(candidate) == 0) {
      memcpy(pattern, candidate, length + 1);
      return pattern;
    }
  }
  return nullptr;
}
#endif
