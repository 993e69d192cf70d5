#include "support/TestSeams.h"

#include <stdexcept>

namespace Quenwick::Testing {

TestThreadPool::TestThreadPool(Mode poolMode) : mode(poolMode) { Platform::ThreadPool::SetForTesting(this); }

TestThreadPool::~TestThreadPool() { Platform::ThreadPool::SetForTesting(nullptr); }

void TestThreadPool::Post(std::function<void()> work) {
  if (refuse) throw std::runtime_error("the pool refused the job");
  ++posted;
  if (mode == Mode::RunAtOnce) {
    work();
    return;
  }
  std::lock_guard guard(lock);
  held.push_back(std::move(work));
}

int TestThreadPool::RunHeld() {
  int ran = 0;
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard guard(lock);
      batch.swap(held);
    }
    if (batch.empty()) return ran;
    for (auto& work : batch) {
      work();
      ++ran;
    }
  }
}

FakePowerEvents::FakePowerEvents() { Platform::PowerEvents::SetForTesting(this); }

FakePowerEvents::~FakePowerEvents() { Platform::PowerEvents::SetForTesting(nullptr); }

void FakePowerEvents::Subscribe(Platform::PowerModeHandler handler) const {
  std::lock_guard guard(lock);
  handlers.push_back(std::move(handler));
}

int FakePowerEvents::Subscriptions() const {
  std::lock_guard guard(lock);
  return static_cast<int>(handlers.size());
}

void FakePowerEvents::Send(Platform::PowerMode mode) const {
  std::vector<Platform::PowerModeHandler> copy;
  {
    std::lock_guard guard(lock);
    copy = handlers;
  }
  for (const auto& handler : copy) handler(mode);
}

}  // namespace Quenwick::Testing
