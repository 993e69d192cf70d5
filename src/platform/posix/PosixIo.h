#ifndef QUENWICK_PLATFORM_POSIX_POSIX_IO_H
#define QUENWICK_PLATFORM_POSIX_POSIX_IO_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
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

// The whole content of a file of the system (procfs, sysfs, /etc), links
// followed as the system lays them out; absent when it does not exist. Throws
// std::system_error when it cannot be read. The library's own files are read
// through FileSystem.h, which never follows a link.
inline std::optional<std::string> ReadSystemFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno("cannot open " + path);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      ThrowErrno("cannot read " + path);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The folder part of a path ("." for a bare name).
inline std::string FolderPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode of a new file in `path`'s folder: read and write for the owner, and
// for the group and for others only where the folder lets them create files
// there anyway (write and search access, no sticky bit). A 0700 or 0755 folder
// gives 0600, a group-shared 2770 folder 0660. Nothing wider than that.
inline mode_t NewFileModeIn(const std::string& path) {
  struct stat folder {};
  if (::stat(FolderPart(path).c_str(), &folder) != 0) return 0600;
  mode_t mode = 0600;
  if ((folder.st_mode & S_ISVTX) == 0) {
    if ((folder.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP)) mode |= 0060;
    if ((folder.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH)) mode |= 0006;
  }
  return mode;
}

// Opens a file of the library's with `flags`, never through a symbolic link
// and never blocking on a pipe or device planted in its place: the descriptor
// of a regular file, or -1 with errno (ELOOP for a link, EINVAL for anything
// but a regular file).
inline int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens the file with `flags` (no O_CREAT), creating it first when absent with
// the mode of its folder (NewFileModeIn), whatever the umask. -1 with errno
// when it cannot.
inline int OpenOrCreateFile(const std::string& path, int flags) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = OpenRegularFile(path, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const mode_t mode = NewFileModeIn(path);
    const int made = OpenRegularFile(path, flags | O_CREAT | O_EXCL, mode);
    if (made >= 0) {
      ::fchmod(made, mode);
      return made;
    }
    if (errno != EEXIST) return -1;  // else another writer made it meanwhile: open that one
  }
  return -1;
}

}  // namespace Quenwick::Platform::Posix

#endif  // QUENWICK_PLATFORM_POSIX_POSIX_IO_H
