#ifndef QUENWICK_PLATFORM_PERIODIC_TIMER_H
#define QUENWICK_PLATFORM_PERIODIC_TIMER_H

#include <chrono>
#include <functional>
#include <memory>

namespace Quenwick::Platform {

struct PeriodicTimerState;

// Calls `tick` on a thread of its own, first after `firstTick` and then every
// `period`, until stopped. Ticks never overlap. Stopping (or destroying) does
// not wait for a tick that is running, so it is safe from inside a tick.
class PeriodicTimer {
 public:
  PeriodicTimer(std::function<void()> tick, std::chrono::milliseconds firstTick, std::chrono::milliseconds period);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  void Stop();

  // Tests only: while held, every timer of the process lets its ticks pass
  // without calling them, so that a test drives ticks itself.
  static void HoldTicksForTesting(bool hold);

 private:
  std::shared_ptr<PeriodicTimerState> state;
};

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_PERIODIC_TIMER_H
