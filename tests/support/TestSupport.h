#ifndef QUENWICK_TESTS_SUPPORT_H
#define QUENWICK_TESTS_SUPPORT_H

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/AppStateTestHelper.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace Quenwick::Testing {

// A clock that tests set. Installs itself for its lifetime.
class FakeClock final : public Platform::Clock {
 public:
  explicit FakeClock(Platform::Instant start, std::chrono::seconds offset = std::chrono::seconds(0));
  ~FakeClock() override;
  Platform::Instant Now() const override;
  std::chrono::seconds UtcOffsetAt(Platform::Instant at) const override;
  void Set(Platform::Instant now);
  void Advance(Platform::Ticks by);
  void SetOffset(std::chrono::seconds offset);

 private:
  mutable std::mutex guard;
  Platform::Instant now;
  std::chrono::seconds offset;
};

// App's process-wide state as a new process has it, from construction on and
// again after destruction; `mutexSuffix` gives the test mutex names of its own.
class FreshProcessState {
 public:
  explicit FreshProcessState(const std::string& mutexSuffix = std::string()) {
    Tracker::AppStateTestHelper::Reset(mutexSuffix);
  }
  ~FreshProcessState() { Tracker::AppStateTestHelper::Reset(); }
  FreshProcessState(const FreshProcessState&) = delete;
  FreshProcessState& operator=(const FreshProcessState&) = delete;
};

// A UTC instant from its parts.
Platform::Instant UtcInstant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

// The file's lines, split at CR LF (the last empty piece dropped).
std::vector<std::string> ReadLines(const std::string& path);

// Runs `child` in a forked process and returns its exit status (or -signal).
int RunInChild(const std::function<int()>& child);

// Runs `run` as an earlier run of a host and returns its exit status: in a
// forked process on POSIX; on Windows, which cannot fork, in this process,
// after which App is stopped and its process-wide state reset as a new
// process has it.
int RunAsEarlierRun(const std::function<int()>& run);

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_SUPPORT_H
