#ifndef QUENWICK_TESTS_SUPPORT_WIN32_POSIX_ENVIRONMENT_H
#define QUENWICK_TESTS_SUPPORT_WIN32_POSIX_ENVIRONMENT_H

// The POSIX environment calls that shared tests use, over the C runtime's,
// for the Windows build (force-included where a test program needs them).
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && ::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value);
}
// An empty value removes the variable.
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }

// The signal number shared tests kill with; the Windows ChildProcess ends the
// process and reports it as killed by it.
#ifndef SIGKILL
#define SIGKILL 9
#endif

#endif  // QUENWICK_TESTS_SUPPORT_WIN32_POSIX_ENVIRONMENT_H
