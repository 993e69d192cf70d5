#include "platform/NamedMutex.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Quenwick::Platform {

// One entry per name and process: the operating system's lock plus the
// in-process owner, so that a thread may take the mutex again while it holds it
// and other threads of the process queue here instead of on the lock file.
struct NamedMutexEntry {
  std::unique_ptr<OsNamedLock> osLock;
  std::mutex guard;
  // Behind a pointer so that a child made by fork() can start with a fresh
  // one: the parent's waiters never run in the child.
  std::unique_ptr<std::condition_variable> released = std::make_unique<std::condition_variable>();
  std::thread::id owner;
  bool claimed = false;  // a thread of this process owns or is taking the OS lock
  int depth = 0;
};

namespace {

// Entries are never freed: work items of the library may still use them while
// the host process exits.
struct Registry {
  std::mutex guard;
  std::unordered_map<std::string, std::shared_ptr<NamedMutexEntry>> entries;
};

Registry& TheRegistry();

// Around fork(): the parent's every guard is taken so that the child inherits
// none half-changed. The child is a process of its own with only the forking
// thread: it holds no named mutex, whatever the parent's threads held, and
// opens its lock objects anew so that its holds exclude the parent's.
void BeforeFork() {
  auto& registry = TheRegistry();
  registry.guard.lock();
  for (auto& [name, entry] : registry.entries) entry->guard.lock();
}

void AfterForkInParent() {
  auto& registry = TheRegistry();
  for (auto& [name, entry] : registry.entries) entry->guard.unlock();
  registry.guard.unlock();
}

void AfterForkInChild() {
  auto& registry = TheRegistry();
  for (auto& [name, entry] : registry.entries) {
    entry->claimed = false;
    entry->owner = {};
    entry->depth = 0;
    // The old one may record waiters that do not exist here; it is left alone.
    static_cast<void>(entry->released.release());
    entry->released = std::make_unique<std::condition_variable>();
    entry->osLock->ReopenAfterFork();
    entry->guard.unlock();
  }
  registry.guard.unlock();
}

Registry& TheRegistry() {
  static auto* registry = [] {
    auto* made = new Registry;
    OsNamedLock::HookFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return made;
  }();
  return *registry;
}

std::shared_ptr<NamedMutexEntry> EntryFor(const std::string& name) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.guard);
  auto& slot = registry.entries[name];
  if (!slot) {
    auto entry = std::make_shared<NamedMutexEntry>();
    entry->osLock = OsNamedLock::Open(name);
    slot = std::move(entry);
  }
  return slot;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// The calling thread's WaitLimit, if any.
thread_local std::optional<SteadyTime> threadDeadline;

// The earlier of a wait's own deadline and the thread's limit; null for none.
const SteadyTime* EffectiveDeadline(const SteadyTime* own, SteadyTime& storage) {
  if (!threadDeadline) return own;
  storage = own != nullptr ? std::min(*own, *threadDeadline) : *threadDeadline;
  return &storage;
}

// Takes the mutex; with a deadline, gives up when it passes.
bool Acquire(NamedMutexEntry& e, const SteadyTime* deadline) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(e.guard);
  if (e.claimed && e.owner == me) {
    ++e.depth;
    return true;
  }
  auto free = [&] { return !e.claimed; };
  if (deadline == nullptr) {
    e.released->wait(lock, free);
  } else if (!e.released->wait_until(lock, *deadline, free)) {
    return false;
  }
  e.claimed = true;
  e.owner = me;
  lock.unlock();

  bool obtained = true;
  try {
    if (deadline == nullptr) {
      e.osLock->Lock();
    } else {
      // Lock files have no timed wait: poll with a short, growing pause.
      auto pause = std::chrono::microseconds(200);
      while (!e.osLock->TryLock()) {
        if (std::chrono::steady_clock::now() >= *deadline) {
          obtained = false;
          break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
      }
    }
  } catch (...) {
    lock.lock();
    e.claimed = false;
    e.owner = {};
    e.released->notify_one();
    throw;
  }

  lock.lock();
  if (!obtained) {
    e.claimed = false;
    e.owner = {};
    e.released->notify_one();
    return false;
  }
  e.depth = 1;
  return true;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& mutexName) : name(mutexName), entry(EntryFor(mutexName)) {}

void NamedMutex::Wait() {
  SteadyTime storage;
  const SteadyTime* deadline = EffectiveDeadline(nullptr, storage);
  if (!Acquire(*entry, deadline)) {
    throw NamedMutexTimeout("the machine-wide mutex " + name + " was not obtained in time: another process holds it");
  }
}

bool NamedMutex::WaitFor(std::chrono::milliseconds timeout) {
  const SteadyTime own = std::chrono::steady_clock::now() + timeout;
  SteadyTime storage;
  return Acquire(*entry, EffectiveDeadline(&own, storage));
}

void NamedMutex::Release() {
  std::unique_lock lock(entry->guard);
  if (!entry->claimed || entry->owner != std::this_thread::get_id() || entry->depth == 0) return;
  if (--entry->depth > 0) return;
  entry->osLock->Unlock();
  entry->claimed = false;
  entry->owner = {};
  entry->released->notify_one();
}

NamedMutexLock::NamedMutexLock(const std::string& name) : mutex(name) {
  mutex.Wait();
  owns = true;
}

NamedMutexLock::NamedMutexLock(const std::string& name, std::chrono::milliseconds timeout)
    : mutex(name), owns(mutex.WaitFor(timeout)) {}

NamedMutexLock::~NamedMutexLock() { Unlock(); }

void NamedMutexLock::Unlock() {
  if (owns) {
    owns = false;
    mutex.Release();
  }
}

void PassThrough(const std::string& name) { NamedMutexLock gate(name); }

WaitLimit::WaitLimit(std::chrono::milliseconds limit) : previous(threadDeadline) {
  const SteadyTime deadline = std::chrono::steady_clock::now() + limit;
  threadDeadline = previous ? std::min(*previous, deadline) : deadline;
}

WaitLimit::~WaitLimit() { threadDeadline = previous; }

}  // namespace Quenwick::Platform
