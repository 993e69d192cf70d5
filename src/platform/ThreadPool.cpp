#include "platform/ThreadPool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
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

}  // namespace

ThreadPool& ThreadPool::Shared() {
  // Work items may block on a named mutex or a network call; a few threads more
  // than the cores keep the short ones flowing meanwhile.
  static ThreadPool* pool = new AsioThreadPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace Quenwick::Platform
