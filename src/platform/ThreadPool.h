#ifndef QUENWICK_PLATFORM_THREAD_POOL_H
#define QUENWICK_PLATFORM_THREAD_POOL_H

#include <functional>

namespace Quenwick::Platform {

// The library's pool of worker threads for work items. The pool lives for the
// whole process and is never torn down, so that a host that exits without
// stopping the library exits cleanly. A work item catches its own failures; one
// that escapes is dropped. Post throws only when the item cannot be queued.
class ThreadPool {
 public:
  static ThreadPool& Shared();
  // Replaces the pool for tests; nullptr restores the library's own.
  static void SetForTesting(ThreadPool* pool);

  // The library's own pool has this many threads, whatever the machine.
  static constexpr unsigned kThreads = 3;

  virtual ~ThreadPool() = default;
  virtual void Post(std::function<void()> work) = 0;
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_THREAD_POOL_H
