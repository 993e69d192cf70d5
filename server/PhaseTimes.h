/*
 * Measures how long the phases of request handling take and keeps a running total and a count for
 * each. A PhaseTimer placed in a scope reports to a shared PhaseTimes when the scope ends. The
 * totals are atomics, so threads add to them without a lock.
 */
#ifndef QWSERVER_PHASETIMES_H
#define QWSERVER_PHASETIMES_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace Quenwick::Server {

// Where a request's time goes inside the server, summed over all requests, for
// the load generator's breakdown.
enum class Phase : std::size_t { Decode, Verify, Decrypt, Database, Sign, Inflate, Count };

class PhaseTimes {
 public:
  // Count must stay the last enumerator, since its value sizes the slot array. A new phase goes
  // before it and needs its own case in Name, or it is shown as "?".
  static constexpr std::size_t kPhases = static_cast<std::size_t>(Phase::Count);
  static std::string_view Name(Phase phase);

  void Add(Phase phase, std::chrono::nanoseconds spent) {
    auto& slot = slots[static_cast<std::size_t>(phase)];
    // Relaxed order is enough because no other data is published through these counters. A reader
    // may see the new time before the new count.
    slot.nanoseconds.fetch_add(static_cast<std::uint64_t>(spent.count()), std::memory_order_relaxed);
    slot.count.fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t Nanoseconds(Phase phase) const {
    return slots[static_cast<std::size_t>(phase)].nanoseconds.load(std::memory_order_relaxed);
  }
  std::uint64_t Count(Phase phase) const {
    return slots[static_cast<std::size_t>(phase)].count.load(std::memory_order_relaxed);
  }
  void Reset() {
    for (auto& slot : slots) {
      slot.nanoseconds = 0;
      slot.count = 0;
    }
  }

 private:
  struct Slot {
    std::atomic<std::uint64_t> nanoseconds{0};
    std::atomic<std::uint64_t> count{0};
  };
  std::array<Slot, kPhases> slots;
};

// Adds the time from its construction to its end to one phase.
class PhaseTimer {
 public:
  // The steady clock never runs backwards, so the time spent is not negative and fits the unsigned
  // sum.
  PhaseTimer(PhaseTimes& times, Phase which) : sink(times), phase(which), start(std::chrono::steady_clock::now()) {}
  // Runs on an exception too, so work that failed is also timed.
  ~PhaseTimer() { sink.Add(phase, std::chrono::steady_clock::now() - start); }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  // Held by reference: the PhaseTimes must outlive the timer.
  PhaseTimes& sink;
  Phase phase;
  std::chrono::steady_clock::time_point start;
};

inline std::string_view PhaseTimes::Name(Phase phase) {
  switch (phase) {
    case Phase::Decode:
      return "form and payload decoding";
    case Phase::Verify:
      return "signature checks (mcode, auth)";
    case Phase::Decrypt:
      return "pencode decryption";
    case Phase::Database:
      return "database transactions";
    case Phase::Sign:
      return "answer signing";
    case Phase::Inflate:
      return "gunzip and log parsing";
    case Phase::Count:
      break;
  }
  return "?";
}

}  // namespace Quenwick::Server

#endif  // QWSERVER_PHASETIMES_H
