#include "platform/PeriodicTimer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Quenwick::Platform {

namespace {

std::atomic<bool> ticksHeld{false};

}  // namespace

struct PeriodicTimerState {
  std::mutex guard;
  std::condition_variable changed;
  bool stopped = false;
};

PeriodicTimer::PeriodicTimer(std::function<void()> tick, std::chrono::milliseconds firstTick,
                             std::chrono::milliseconds period)
    : state(std::make_shared<PeriodicTimerState>()) {
  // The thread owns a share of the state and is detached: it ends by itself at
  // the first wake-up after Stop, and never keeps the host's exit waiting.
  std::thread([s = state, tick = std::move(tick), firstTick, period] {
    auto due = std::chrono::steady_clock::now() + firstTick;
    for (;;) {
      {
        std::unique_lock lock(s->guard);
        if (s->changed.wait_until(lock, due, [&] { return s->stopped; })) return;
      }
      if (!ticksHeld.load()) {
        try {
          tick();
        } catch (...) {
        }
      }
      due += period;
      const auto now = std::chrono::steady_clock::now();
      if (due < now) due = now + period;  // a long tick skips the periods it overran
    }
  }).detach();
}

PeriodicTimer::~PeriodicTimer() { Stop(); }

void PeriodicTimer::HoldTicksForTesting(bool hold) { ticksHeld = hold; }

void PeriodicTimer::Stop() {
  std::lock_guard lock(state->guard);
  state->stopped = true;
  state->changed.notify_all();
}

}  // namespace Quenwick::Platform
