#ifndef QUENWICK_TESTS_EVENT_LOG_FIXTURE_H
#define QUENWICK_TESTS_EVENT_LOG_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "platform/Guid.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A data folder, a set clock, the host's settings and a hand-built client state
// (SEQ 0, session id "S1"), with the single session's timing starting now.
// Mutex names get a suffix of their own, so that nothing else on the machine
// shares them.
class EventLogTest : public ::testing::Test {
 protected:
  static constexpr const char* kStateSession = "S1";

  void SetUp() override {
    auto& app = Tracker::AppState::Get();
    UseSettings(false);
    state = std::make_shared<Tracker::Config::ConfigurationObj>();
    state->Update([](Tracker::Config::ConfigurationValues& v) { v.SessionID = kStateSession; });
    app.SetConfigObj(state);
    std::lock_guard sessions(app.sessionsLock);
    app.appSessionInfo = std::make_unique<Tracker::SessionInfo>(clock.Now(), 0);
    app.sessionsInfoDic = std::make_unique<std::map<std::string, Tracker::SessionInfo>>();
  }

  // Builds and publishes a new settings object; calling it again after SetUp switches the session
  // mode but keeps the folder.
  void UseSettings(bool multiSession) {
    settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "P1", "1.0", "5", multiSession);
    settings->SetFilePath(dir.Folder());
    Tracker::AppState::Get().SetQwc(settings);
  }

  template <typename F>
  void Change(F&& change) {
    state->Update(std::forward<F>(change));
  }
  Tracker::Config::ConfigurationValues Values() const { return state->Snapshot(); }

  std::string LogPath() const { return dir.File(Tracker::FileHandler::kLogFile); }
  std::vector<std::string> LogLines() const { return ReadLines(LogPath()); }
  std::vector<std::string> DebugLines() const { return ReadLines(dir.File(Tracker::FileHandler::kDebugFile)); }
  // "time :> session :> " for a line written now.
  std::string Prefix(const std::string& session = kStateSession) const {
    // The time is read at the call, so a prefix matches lines written since the last
    // clock.Advance. Before any advance it is "2013-06-01T14:05:09 :> S1 :> ".
    return Platform::FormatSortable(clock.Now()) + " :> " + session + " :> ";
  }

  FreshProcessState fresh{"-evt-" + Platform::NewGuidText().substr(0, 8)};
  TempDir dir;
  FakeClock clock{UtcInstant(2013, 6, 1, 14, 5, 9)};
  std::shared_ptr<Tracker::QWConfig> settings;
  std::shared_ptr<Tracker::Config::ConfigurationObj> state;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_EVENT_LOG_FIXTURE_H
