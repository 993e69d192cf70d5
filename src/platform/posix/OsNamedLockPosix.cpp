// Named machine-wide locks on POSIX: one lock file per name, locked with flock.
// The kernel drops a flock when the process holding it dies, so a killed holder
// never leaves the lock held.
//
// The lock files live in a sticky folder that every user may write to, so that
// processes of different users exclude each other. That folder is used only
// when it is a real folder (no symbolic link) of root or of this user with the
// sticky bit: another user's folder, or one without the sticky bit, would let
// that user delete or replace the lock files this process holds. Otherwise,
// and for a single lock file that another user made unreadable or planted as a
// link, the locks are this user's alone: a folder of the user's own, which no
// other user can enter. Safety is kept; only the sharing across users is lost,
// and a note says so.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedLockTesting.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
namespace {

constexpr const char* kSharedLockFolder = "/tmp/quenwick-locks";

using Posix::ThrowErrno;

// The folders, decided once per process (and again after a test changes them).
struct Folders {
  std::string shared;  // empty when it cannot be used safely
  std::string own;
};

std::mutex& StateLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::string& SharedFolderPath() {
  static auto* path = new std::string(kSharedLockFolder);
  return *path;
}
std::optional<Folders>& DecidedFolders() {
  static auto* folders = new std::optional<Folders>;
  return *folders;
}
std::vector<std::string>& Notes() {
  static auto* notes = new std::vector<std::string>;
  return *notes;
}

void Note(std::string text) {
  std::lock_guard lock(StateLock());
  Notes().push_back(std::move(text));
}

// Why a folder cannot hold lock files safely; empty when it can. `shared`
// folders may be writable by every user but need the sticky bit and an owner
// that is root or this user; an own folder is this user's and closed to others.
std::string Unsafe(const std::string& path, const struct stat& st, bool shared) {
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  const uid_t me = ::geteuid();
  if (shared) {
    if (st.st_uid != 0 && st.st_uid != me) return path + " belongs to another user";
    if ((st.st_mode & S_ISVTX) == 0) return path + " lacks the sticky bit";
    return {};
  }
  if (st.st_uid != me) return path + " belongs to another user";
  if ((st.st_mode & 077) != 0) return path + " is open to other users";
  return {};
}

// Makes the folder when it is missing, then checks it; the reason when it is
// unsafe, else empty.
std::string PrepareFolder(const std::string& path, bool shared) {
  const mode_t mode = shared ? 01777 : 0700;
  if (::mkdir(path.c_str(), mode) == 0) {
    ::chmod(path.c_str(), mode);  // mkdir honours the umask
  } else if (errno != EEXIST) {
    return "cannot create " + path + ": " + std::generic_category().message(errno);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "cannot inspect " + path + ": " + std::generic_category().message(errno);
  return Unsafe(path, st, shared);
}

std::string OwnFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') {
    struct stat st {};
    if (::lstat(runtime, &st) == 0 && Unsafe(runtime, st, false).empty())
      return std::string(runtime) + "/quenwick-locks";
  }
  return SharedFolderPath() + "-" + std::to_string(::geteuid());
}

Folders TheFolders() {
  std::lock_guard lock(StateLock());
  if (DecidedFolders()) return *DecidedFolders();
  Folders folders;
  folders.own = OwnFolderPath();
  const std::string why = PrepareFolder(SharedFolderPath(), true);
  if (why.empty()) {
    folders.shared = SharedFolderPath();
  } else {
    Notes().push_back("the named mutexes are not shared with other users of the machine (" + why +
                      "); they are this user's alone, in " + folders.own);
  }
  DecidedFolders() = folders;
  return folders;
}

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

// The lock file in `folder`, made readable and writable by `mode`'s users
// whatever the umask; -1 with errno when it cannot be opened.
int OpenIn(const std::string& folder, const std::string& name, mode_t mode) {
  const std::string path = folder + "/" + FileNameFor(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) {
    ::fchmod(fd, mode);
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = Posix::OpenRegularFile(path, O_RDWR);
  if (fd < 0 && errno == EACCES) fd = Posix::OpenRegularFile(path, O_RDONLY);  // a flock needs no write access
  return fd;
}

int OpenLockFile(const std::string& name) {
  const Folders folders = TheFolders();
  if (!folders.shared.empty()) {
    const int fd = OpenIn(folders.shared, name, 0666);
    if (fd >= 0) return fd;
    Note("the named mutex " + name + " is not shared with other users of the machine (its lock file in " +
         folders.shared + " cannot be used: " + std::generic_category().message(errno) + "); it is this user's alone");
  }
  if (const std::string why = PrepareFolder(folders.own, false); !why.empty()) {
    throw std::runtime_error("cannot make the named mutex " + name + ": " + why);
  }
  const int fd = OpenIn(folders.own, name, 0600);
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
  // The folder state is taken around fork() too, after the caller's guards
  // (prepare handlers run in the reverse order of their registration): a child
  // then never inherits it half-changed, and reopens its lock files with it.
  int result = ::pthread_atfork([] { StateLock().lock(); }, [] { StateLock().unlock(); }, [] { StateLock().unlock(); });
  if (result == 0) result = ::pthread_atfork(prepare, parent, child);
  if (result != 0) throw std::system_error(result, std::generic_category(), "pthread_atfork");
}

std::vector<std::string> TakeNamedMutexNotes() {
  std::lock_guard lock(StateLock());
  std::vector<std::string> taken;
  taken.swap(Notes());
  return taken;
}

namespace Testing {

void SetSharedLockFolderForTesting(const std::string& folder) {
  std::lock_guard lock(StateLock());
  SharedFolderPath() = folder.empty() ? kSharedLockFolder : folder;
  DecidedFolders().reset();
}

std::string SharedLockFolderInUse() {
  const Folders folders = TheFolders();
  return folders.shared;
}

}  // namespace Testing
}  // namespace Quenwick::Platform
