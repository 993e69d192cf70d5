#ifndef QUENWICK_CORE_APP_STATE_TEST_HELPER_H
#define QUENWICK_CORE_APP_STATE_TEST_HELPER_H

#include <chrono>
#include <string>

namespace Quenwick::Tracker {

// For tests only: puts App's process-wide state back to what a new process
// has, so that each test starts from there instead of resetting fields by hand.
class AppStateTestHelper {
 public:
  AppStateTestHelper() = delete;

  // No settings, no client state, a new proxy object, no timer (a running one
  // is stopped), no sessions, every flag and counter as at load time, and the
  // power subscription undone (a test's own PowerEvents may take the next).
  // The folder hash becomes `mutexSuffix`, so that a test's mutex names can
  // be its own.
  static void Reset(const std::string& mutexSuffix = std::string());
  // Shortens (or restores) how long a host's call waits for other processes'
  // mutexes, so that tests of the limit run quickly. Reset restores it.
  static void SetHostWaitLimit(std::chrono::milliseconds limit);
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_APP_STATE_TEST_HELPER_H
