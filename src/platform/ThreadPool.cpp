#include "platform/ThreadPool.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>

namespace Quenwick::Platform {
namespace {

class AsioThreadPool final : public ThreadPool {
 public:
  explicit AsioThreadPool(unsigned threads) : pool(threads) {}
  void Post(std::function<void()> work) override {
    asio::post(pool, [item = std::move(work)] {
      try {
        item();
      } catch (...) {
      }
    });
  }

 private:
  asio::thread_pool pool;
};

std::atomic<ThreadPool*> testPool{nullptr};

}  // namespace

ThreadPool& ThreadPool::Shared() {
  if (ThreadPool* pool = testPool.load(std::memory_order_acquire)) return *pool;
  // The library's work items are few and mostly wait: a load, a sync (which the
  // sync mutex runs one at a time), a threshold check, a description. Three
  // threads let a short item pass one that blocks on a named mutex or the
  // network, without a thread per core in the host's process waking for nothing.
  static ThreadPool* pool = new AsioThreadPool(kThreads);
  return *pool;
}

void ThreadPool::SetForTesting(ThreadPool* pool) { testPool.store(pool, std::memory_order_release); }

}  // namespace Quenwick::Platform
