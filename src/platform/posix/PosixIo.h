#ifndef QUENWICK_PLATFORM_POSIX_POSIX_IO_H
#define QUENWICK_PLATFORM_POSIX_POSIX_IO_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

namespace Quenwick::Platform::Posix {

// A failed system call as an exception carrying its errno.
[[noreturn]] inline void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Up to `maxBytes` from the start of an open file, whatever its read offset;
// `path` names it in a failure.
inline std::string ReadPrefixOf(int fd, std::size_t maxBytes, const std::string& path) {
  std::string content(maxBytes, '\0');
  std::size_t got = 0;
  while (got < maxBytes) {
    const ssize_t n = ::pread(fd, content.data() + got, maxBytes - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read " + path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

}  // namespace Quenwick::Platform::Posix

#endif  // QUENWICK_PLATFORM_POSIX_POSIX_IO_H
