#ifndef QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H
#define QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/TrackingInternals.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Guid.h"
#include "platform/PeriodicTimer.h"
#include "support/FaultHttpServer.h"
#include "support/TestSeams.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A fresh process state, a data folder, and an endpoint on loopback that the
// settings and the loaded states call home to. Work items are held in the
// test's pool (the loader queued by Start is counted, not run), power
// notifications go to a fake, and the timer ticks only when a test calls a tick. What Start and Stop did is read off
// their real effects: the event log, the requests the endpoint received, the client state.
class AppLifecycleTest : public ::testing::Test {
 protected:
  explicit AppLifecycleTest(TestThreadPool::Mode poolMode = TestThreadPool::Mode::Hold) : pool(poolMode) {}

  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { DrainWriter(); }

  std::shared_ptr<Tracker::QWConfig> Settings(bool multiSession = false) {
    auto settings = std::make_shared<Tracker::QWConfig>(server.Url("/kt.req"), "P1", "1.0", "5", multiSession);
    settings->SetFilePath(dir.Path());
    return settings;
  }
  // A registered, loaded installation calling home to the endpoint, last synced
  // an hour ago; muted until `muteUntil` (Unix milliseconds).
  std::shared_ptr<Tracker::Config::ConfigurationObj> LoadedState(std::int64_t muteUntil = 0) {
    auto config = std::make_shared<Tracker::Config::ConfigurationObj>();
    config->Update([&](Tracker::Config::ConfigurationValues& v) {
      v.MTime = muteUntil;
      v.SessionID = "s-1";
      v.ClientID = "client-1";
      v.CallHomeUrl = server.Url("/kt.req");
      v.LastSync = Platform::Clock::Current().Now() - std::chrono::hours(1);
    });
    return config;
  }

  static void DrainWriter() { Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(30)); }
  // The event lines of the log after the header, each from its code on.
  std::vector<std::string> LoggedCodes() {
    DrainWriter();
    std::vector<std::string> codes;
    const std::string path = dir.File(Tracker::FileHandler::kLogFile);
    if (!std::filesystem::exists(path)) return codes;
    auto lines = ReadLines(path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // time :> session :> elapsed :> the rest
      std::size_t at = 0;
      for (int field = 0; field < 3 && at != std::string::npos; ++field) {
        at = lines[i].find(" :> ", at);
        if (at != std::string::npos) at += 4;
      }
      codes.push_back(at == std::string::npos ? lines[i] : lines[i].substr(at));
    }
    return codes;
  }
  // The request type of every request the endpoint received, in order.
  std::vector<std::string> RequestTypes() const {
    std::vector<std::string> types;
    for (const auto& request : server.Requests()) {
      const auto at = request.find("rtype=");
      types.push_back(at == std::string::npos ? request.substr(0, request.find(' '))
                                              : request.substr(at + 6, request.find('&', at) - at - 6));
    }
    return types;
  }
  Platform::PeriodicTimer* CurrentTimer() {
    auto& app = Tracker::AppState::Get();
    std::lock_guard lock(app.timerLock);
    return app.timer.get();
  }
  std::vector<std::string> DiagnosticLines() const {
    const auto path = dir.File(Tracker::FileHandler::kDebugFile);
    return std::filesystem::exists(path) ? ReadLines(path) : std::vector<std::string>{};
  }

  // Mutex names of the test's own: test processes running side by side must
  // not wait for each other's mutexes.
  FreshProcessState fresh{"-life-" + Platform::NewGuidText().substr(0, 8)};
  HeldTimerTicks heldTicks;
  TempDir dir;
  TestThreadPool pool;
  FakePowerEvents power;
  FaultHttpServer server;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_APP_LIFECYCLE_FIXTURE_H
