/*
 * Test fixture that runs the app's start and stop code against replaced hooks, so that tests can
 * see which work was handed over and in what order. SetUp clears the process-wide AppState and
 * then installs hooks that count calls or add a line to events. Tests read those through the
 * counters and Events, and TearDown clears everything again.
 */
#ifndef QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H
#define QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "api/AppState.h"
#include "api/LifecycleHooks.h"
#include "platform/PeriodicTimer.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// Resets App's process-wide state and records what Start and Stop hand over to
// the other subsystems.
class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the hooks are installed, because Reset replaces the whole hook set with a
    // default one.
    Reset();
    auto& hooks = Tracker::LifecycleHooks::Get();
    hooks.queueLoader = [this](std::shared_ptr<Tracker::QWConfig>) { ++loadersQueued; };
    hooks.runLoader = [this](std::shared_ptr<Tracker::QWConfig>) { ++loadersRun; };
    hooks.subscribePowerEvents = [this] { ++powerSubscriptions; };
    hooks.closingSync = [this] {
      Record("closing sync");
      return closingSyncResult;
    };
    hooks.updateLastCallHome = [this] { Record("update last call home"); };
    hooks.closeWindow = [this] { Record("close window"); };
    hooks.logStopNoSync = [this](const std::string& line) { Record("no-sync stop line: " + line); };
    hooks.queueEventLine = [this](const std::string& line) { Record("queued line: " + line); };
    hooks.sync = [this] { Record("sync"); };
  }
  // The hooks capture this, so they must be gone before the fixture is destroyed.
  void TearDown() override { Reset(); }

  void Reset() {
    auto& app = Tracker::AppState::Get();
    {
      std::lock_guard lock(app.timerLock);
      app.timer.reset();
    }
    app.SetQwc(nullptr);
    app.SetConfigObj(nullptr);
    app.startStatus = Tracker::StartStatusEnum::StartNotCalled;
    app.isConfigLoaded = false;
    app.NewRegSucceeded = true;
    app.autoSyncRunning = false;
    app.retryCount = 0;
    app.waitCount = 0;
    Tracker::LifecycleHooks::Get() = Tracker::LifecycleHooks{};
  }

  // The file path points into this fixture's own temporary directory.
  std::shared_ptr<Tracker::QWConfig> Settings(bool multiSession = false) {
    auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "P1", "1.0", "5", multiSession);
    settings->SetFilePath(dir.Path());
    return settings;
  }

  void Record(const std::string& what) {
    std::lock_guard lock(eventsLock);
    events.push_back(what);
  }
  // Returns a copy made under the lock, so a test can inspect it while hooks still record.
  std::vector<std::string> Events() {
    std::lock_guard lock(eventsLock);
    return events;
  }
  // The lock covers only the lookup; the pointer is valid until the timer is reset or replaced.
  Platform::PeriodicTimer* CurrentTimer() {
    auto& app = Tracker::AppState::Get();
    std::lock_guard lock(app.timerLock);
    return app.timer.get();
  }

  TempDir dir;
  std::atomic<int> loadersQueued{0};
  std::atomic<int> loadersRun{0};
  std::atomic<int> powerSubscriptions{0};
  // What the closingSync hook returns; a test changes it before triggering the stop.
  bool closingSyncResult = true;
  std::mutex eventsLock;
  std::vector<std::string> events;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H
