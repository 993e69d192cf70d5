#ifndef QUENWICK_PLATFORM_NAMED_MUTEX_H
#define QUENWICK_PLATFORM_NAMED_MUTEX_H

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quenwick::Platform {

struct NamedMutexEntry;

// A machine-wide mutex known by name, shared by every process and every user of
// the machine. It is recursive for the thread that holds it, and a process that
// dies while holding it releases it (the next waiter gets it at once). Opening
// creates it when absent; opening fails with std::system_error.
class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);

  void Wait();
  // Waits at most `timeout`; false when the time ran out without obtaining it.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Releases one level of ownership; the calling thread must hold the mutex.
  void Release();

  const std::string& Name() const { return name; }

 private:
  std::string name;
  std::shared_ptr<NamedMutexEntry> entry;
};

// Holds a named mutex for its lifetime, so that it is released on every path.
class NamedMutexLock {
 public:
  // Waits without a time limit.
  explicit NamedMutexLock(const std::string& name);
  // Waits at most `timeout`; Owns() tells whether the mutex was obtained.
  NamedMutexLock(const std::string& name, std::chrono::milliseconds timeout);
  ~NamedMutexLock();
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  bool Owns() const { return owns; }
  // Releases early; the destructor then does nothing.
  void Unlock();

 private:
  NamedMutex mutex;
  bool owns = false;
};

// The gate: waits for the named mutex without a time limit and releases it at
// once, so that the caller proceeds only when no other holder is inside.
void PassThrough(const std::string& name);

// What a diagnostic line should tell about the named mutexes since the last
// call, once each: for example that they could not be shared with other users
// of the machine and are this user's alone. Empty most of the time.
std::vector<std::string> TakeNamedMutexNotes();

// A wait for a named mutex that ran out under a WaitLimit.
class NamedMutexTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// For the lifetime of the object, the waits of the calling thread for named
// mutexes end by `limit` from now, in all: another process, of any user, may
// hold a mutex for as long as it likes, and a host's thread must not wait with
// it. A wait without a time limit that runs out throws NamedMutexTimeout; a
// timed wait gives up as it would at its own time-out. An inner limit never
// extends an outer one. Other threads are not affected.
class WaitLimit {
 public:
  explicit WaitLimit(std::chrono::milliseconds limit);
  ~WaitLimit();
  WaitLimit(const WaitLimit&) = delete;
  WaitLimit& operator=(const WaitLimit&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> previous;
};

// The operating system's own lock object behind one name (a lock file on POSIX).
// Exclusive between processes; not recursive and not thread-aware: NamedMutex
// adds both on top of it.
class OsNamedLock {
 public:
  virtual ~OsNamedLock() = default;
  virtual void Lock() = 0;
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  // Opens or creates the lock object for `name` (any text; mapped to what the
  // operating system accepts), readable and writable by every user.
  static std::unique_ptr<OsNamedLock> Open(const std::string& name);
  // In a child just made by fork(): drops what was inherited from the parent
  // (without releasing the parent's hold) and opens the lock object anew, so
  // that the child's holds are its own. Not held by the child afterwards.
  virtual void ReopenAfterFork() = 0;
  // Has the operating system layer call the three functions around every
  // fork(): `prepare` in the parent before, `parent` in the parent after,
  // `child` in the new child. Registered once per process.
  static void HookFork(void (*prepare)(), void (*parent)(), void (*child)());
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_NAMED_MUTEX_H
