#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
namespace {

using Posix::FolderPart;
using Posix::OpenOrCreateFile;
using Posix::OpenRegularFile;
using Posix::ThrowErrno;

// Closes a descriptor on every path.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd; }
  // Closes now and reports a failed close (which can lose buffered data).
  void Close(const std::string& what) {
    const int old = fd;
    fd = -1;
    if (::close(old) != 0) ThrowErrno(what);
  }

 private:
  int fd;
};

void WriteAll(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(what);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// A symbolic link in place of a file is no file of the library's: it is never
// followed, so that nobody can point the library's reads and writes elsewhere.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) ThrowErrno("cannot read the size of " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ThrowErrno("cannot read the state of " + path);
  }
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowErrno("cannot delete " + path);
}

void AppendToFile(const std::string& path, std::string_view data) {
  Descriptor file(OpenOrCreateFile(path, O_WRONLY | O_APPEND));
  if (file.get() < 0) ThrowErrno("cannot open " + path + " for appending");
  // A regular file opened with O_APPEND takes one write() whole: the offset
  // update and the write are one step, so writers never overlap.
  const ssize_t n = ::write(file.get(), data.data(), data.size());
  if (n < 0) ThrowErrno("cannot append to " + path);
  if (static_cast<std::size_t>(n) != data.size()) {
    // Only a full disk or a signal cuts a write to a regular file short.
    errno = ENOSPC;
    ThrowErrno("short append to " + path);
  }
  file.Close("cannot close " + path);
}

ProbeResult ProbeAppend(const std::string& path) {
  const int fd = OpenOrCreateFile(path, O_WRONLY | O_APPEND);
  if (fd >= 0) {
    ::close(fd);
    return ProbeResult::Ok;
  }
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ProbeResult::AccessDenied;
    case EIO:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENOSPC:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return ProbeResult::IoError;
    default:
      return ProbeResult::OtherError;
  }
}

namespace {

// A temporary file's name: the target's, the writing process's id and a
// number unique within it, so that no two writers ever share one.
std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
}

// A process killed while it wrote leaves its temporary file behind. The first
// successful write of the same file in a later process removes those whose
// writer is gone (a process that still runs, or may, keeps its own). Once per
// file and process: the folder may be a host's own, holding many files.
void RemoveLeftoverTemporaries(const std::string& path) {
  static auto* lock = new std::mutex;
  static auto* cleaned = new std::set<std::string>;
  {
    std::lock_guard guard(*lock);
    if (!cleaned->insert(path).second) return;
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  const std::string prefix = target.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target.parent_path().empty() ? "." : target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t writer = 0;
    const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), writer);
    if (parsed != std::errc() || writer <= 0 || end == rest.data() + rest.size() || *end != '.') continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    fs::remove(entry.path(), error);
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view data) {
  const std::string temporary = TemporaryNameFor(path);
  {
    const mode_t mode = Posix::NewFileModeIn(path);
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0) ThrowErrno("cannot create " + temporary);
    ::fchmod(file.get(), mode);  // whatever the umask
    try {
      WriteAll(file.get(), data, "cannot write " + temporary);
      if (::fsync(file.get()) != 0) ThrowErrno("cannot flush " + temporary);
      file.Close("cannot close " + temporary);
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    ThrowErrno("cannot replace " + path);
  }
  // Make the rename itself durable.
  const int folder = ::open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  RemoveLeftoverTemporaries(path);
}

void OverwriteFile(const std::string& path, std::string_view data) {
  Descriptor file(OpenOrCreateFile(path, O_WRONLY | O_TRUNC));
  if (file.get() < 0) ThrowErrno("cannot open " + path + " for writing");
  WriteAll(file.get(), data, "cannot write " + path);
  file.Close("cannot close " + path);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Descriptor file(OpenRegularFile(path, O_RDONLY));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno("cannot open " + path);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read " + path);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes) {
  Descriptor file(OpenRegularFile(path, O_RDONLY));
  if (file.get() < 0) ThrowErrno("cannot open " + path);
  return Posix::ReadPrefixOf(file.get(), maxBytes, path);
}

bool IsAccessDenied(const std::system_error& error) {
  const int code = error.code().value();
  return error.code().category() == std::generic_category() && (code == EACCES || code == EPERM || code == EROFS);
}

}  // namespace Quenwick::Platform
