#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/LogFile.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
using Posix::ThrowErrno;

std::optional<AppendableFile> AppendableFile::OpenExisting(const std::string& path) {
  const int fd = Posix::OpenRegularFile(path, O_RDWR | O_APPEND);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno("cannot open " + path + " for appending");
  }
  return AppendableFile(fd, path);
}

AppendableFile::~AppendableFile() {
  if (fd >= 0) ::close(fd);
}

AppendableFile::AppendableFile(AppendableFile&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
  other.fd = -1;
}

AppendableFile& AppendableFile::operator=(AppendableFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    path = std::move(other.path);
    other.fd = -1;
  }
  return *this;
}

std::string AppendableFile::ReadPrefix(std::size_t maxBytes) const { return Posix::ReadPrefixOf(fd, maxBytes, path); }

std::uint64_t AppendableFile::Size() const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno("cannot read the size of " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

void AppendableFile::Append(std::string_view data) {
  // O_APPEND makes the offset update and the write one step.
  const ssize_t n = ::write(fd, data.data(), data.size());
  if (n < 0) ThrowErrno("cannot append to " + path);
  if (static_cast<std::size_t>(n) != data.size()) {
    errno = ENOSPC;  // only a full disk cuts a write to a regular file short
    ThrowErrno("short append to " + path);
  }
}

void AppendableFile::Close() {
  const int old = fd;
  // Cleared before closing, so that the destructor does not close the number again when a failed
  // close throws.
  fd = -1;
  if (::close(old) != 0) ThrowErrno("cannot close " + path);
}

}  // namespace Quenwick::Platform
