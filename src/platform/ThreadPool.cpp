#include "platform/ThreadPool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <thread>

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
  // Work items may block on a named mutex or a network call; a few threads more
  // than the cores keep the short ones flowing meanwhile.
  static ThreadPool* pool = new AsioThreadPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

void ThreadPool::SetForTesting(ThreadPool* pool) { testPool.store(pool, std::memory_order_release); }

}  // namespace Quenwick::Platform
