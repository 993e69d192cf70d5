#ifndef QUENWICK_TESTS_SUPPORT_TEST_SEAMS_H
#define QUENWICK_TESTS_SUPPORT_TEST_SEAMS_H

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/PeriodicTimer.h"
#include "platform/PowerEvents.h"
#include "platform/ThreadPool.h"

namespace Quenwick::Testing {

// A thread pool that tests look into. Holding, it keeps every work item until
// RunHeld; running, it runs each at once on the posting thread. Either way it
// counts what was posted, and refuses posts (throwing) while `refuse` is set.
// Installs itself for its lifetime.
class TestThreadPool final : public Platform::ThreadPool {
 public:
  enum class Mode { Hold, RunAtOnce };
  explicit TestThreadPool(Mode mode);
  ~TestThreadPool() override;
  TestThreadPool(const TestThreadPool&) = delete;
  TestThreadPool& operator=(const TestThreadPool&) = delete;

  void Post(std::function<void()> work) override;
  int Posted() const { return posted; }
  // Runs the held items (and those they post meanwhile) in order; how many ran.
  int RunHeld();

  std::atomic<bool> refuse{false};

 private:
  const Mode mode;
  std::atomic<int> posted{0};
  std::mutex lock;
  std::vector<std::function<void()>> held;
};

// Power notifications that tests send: Subscribe keeps the handler, Send calls
// it as the system's notification thread would. Installs itself for its lifetime.
class FakePowerEvents final : public Platform::PowerEvents {
 public:
  FakePowerEvents();
  ~FakePowerEvents() override;
  FakePowerEvents(const FakePowerEvents&) = delete;
  FakePowerEvents& operator=(const FakePowerEvents&) = delete;

  void Subscribe(Platform::PowerModeHandler handler) const override;
  int Subscriptions() const;
  // Calls every subscribed handler with `mode`.
  void Send(Platform::PowerMode mode) const;

 private:
  mutable std::mutex lock;
  mutable std::vector<Platform::PowerModeHandler> handlers;
};

// No timer of the process ticks by itself for the lifetime of the object: the
// test calls the ticks it wants.
class HeldTimerTicks {
 public:
  HeldTimerTicks() { Platform::PeriodicTimer::HoldTicksForTesting(true); }
  ~HeldTimerTicks() { Platform::PeriodicTimer::HoldTicksForTesting(false); }
  HeldTimerTicks(const HeldTimerTicks&) = delete;
  HeldTimerTicks& operator=(const HeldTimerTicks&) = delete;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_SUPPORT_TEST_SEAMS_H
