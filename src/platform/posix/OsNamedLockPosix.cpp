// Named machine-wide locks on POSIX: one lock file per name, locked with flock,
// in a sticky folder that every user may write to. The kernel drops a flock
// when the process holding it dies, so a killed holder never leaves the lock
// held.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/NamedMutex.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
namespace {

constexpr const char* kLockFolder = "/tmp/quenwick-locks";

using Posix::ThrowErrno;

// "Global\QuenwickLogMutex-123" becomes "QuenwickLogMutex-123": the namespace
// prefix has no meaning here and path separators may not appear in a file name.
std::string FileNameFor(const std::string& name) {
  std::string text = name;
  constexpr std::string_view prefix = "Global\\";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  for (char& c : text) {
    if (c == '\\' || c == '/' || c == '\0') c = '_';
  }
  if (text.empty() || text == "." || text == "..") text = "_" + text;
  return text + ".lock";
}

void EnsureLockFolder() {
  if (::mkdir(kLockFolder, 01777) == 0) {
    // mkdir honours the umask; the folder must be writable by every user.
    ::chmod(kLockFolder, 01777);
    return;
  }
  if (errno != EEXIST) ThrowErrno(std::string("cannot create ") + kLockFolder);
  struct stat st{};
  if (::lstat(kLockFolder, &st) != 0) ThrowErrno(std::string("cannot inspect ") + kLockFolder);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    ThrowErrno(std::string("not a folder: ") + kLockFolder);
  }
}

int OpenLockFile(const std::string& name) {
  EnsureLockFolder();
  const std::string path = std::string(kLockFolder) + "/" + FileNameFor(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);  // whatever the umask: every user shares the lock
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) ThrowErrno("cannot open the lock for " + name);
  return fd;
}

// A flock belongs to the open file description, which fork() shares between
// parent and child: without a fresh descriptor the child would hold whatever
// the parent holds, and the two would no longer exclude each other.
class FlockLock final : public OsNamedLock {
 public:
  FlockLock(std::string lockName, int descriptor) : name(std::move(lockName)), fd(descriptor) {}
  ~FlockLock() override { ::close(fd); }
  FlockLock(const FlockLock&) = delete;
  FlockLock& operator=(const FlockLock&) = delete;

  void Lock() override {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) ThrowErrno("flock");
    }
  }
  bool TryLock() override {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) ThrowErrno("flock");
    }
    return true;
  }
  void Unlock() override { ::flock(fd, LOCK_UN); }
  void ReopenAfterFork() override {
    // Closing the inherited descriptor leaves the parent's lock in place (an
    // unlock on it would release the parent's hold). When the lock file cannot
    // be opened, the child keeps the shared one: no worse than before.
    int fresh = -1;
    try {
      fresh = OpenLockFile(name);
    } catch (...) {
      return;
    }
    ::close(fd);
    fd = fresh;
  }

 private:
  std::string name;
  int fd;
};

}  // namespace

std::unique_ptr<OsNamedLock> OsNamedLock::Open(const std::string& name) {
  return std::make_unique<FlockLock>(name, OpenLockFile(name));
}

void OsNamedLock::HookFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  const int result = ::pthread_atfork(prepare, parent, child);
  if (result != 0) throw std::system_error(result, std::generic_category(), "pthread_atfork");
}

}  // namespace Quenwick::Platform
