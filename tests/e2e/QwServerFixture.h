#ifndef QUENWICK_TESTS_E2E_QW_SERVER_FIXTURE_H
#define QUENWICK_TESTS_E2E_QW_SERVER_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/Mutexes.h"
#include "e2e/E2eFixture.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "support/QwServer.h"

namespace Quenwick::Testing {

using Tracker::App;
using Tracker::StartStatusEnum;

// A host against the real qwserver on loopback, and what the server recorded.
class QwServerTest : public E2eTest {
 protected:
  // One row's field of the installations report (a number or a text), "" when
  // the installation or the field is not there.
  std::string Installation(const std::string& clientID, const std::string& field) const {
    const std::string json = server.AdminJson({"report", "installations"});
    const auto row = json.find("\"client id\":\"" + clientID + "\"");
    if (clientID.empty() || row == std::string::npos) return {};
    const auto end = json.find('}', row);
    const auto at = json.find("\"" + field + "\":", row);
    if (at == std::string::npos || at > end) return {};
    auto value =
        json.substr(at + field.size() + 3, json.find_first_of(",}", at + field.size() + 3) - (at + field.size() + 3));
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    return value;
  }
  int Count(const std::string& clientID, const std::string& field) const {
    return std::atoi(Installation(clientID, field).c_str());
  }
  int Installations() const {
    const std::string json = server.AdminJson({"report", "installations"});
    int count = 0;
    for (auto at = json.find("\"client id\""); at != std::string::npos; at = json.find("\"client id\"", at + 1)) {
      ++count;
    }
    return count;
  }
  std::string ClientID() const { return Values().ClientID; }
  // An element's text in the state file, read before any start.
  std::string SavedElement(const std::string& name) const {
    const std::string text = ReadFileText(data.File(Tracker::FileHandler::kConfigFile));
    const auto start = text.find("<" + name + ">");
    if (start == std::string::npos) return {};
    const auto from = start + name.size() + 2;
    return text.substr(from, text.find("</" + name + ">", from) - from);
  }
  // The server's counts reach the given ones, and the client's sync that got
  // them has ended: the server counts an upload before the client records the
  // sync's time and saves its state, which a test would otherwise race.
  bool SyncsReach(int syncs, int uploads) const {
    if (!Eventually([&] { return Count(ClientID(), "syncs") >= syncs && Count(ClientID(), "uploads") >= uploads; })) {
      return false;
    }
    Platform::PassThrough(Tracker::Mutexes::FullName(Tracker::Mutexes::kSync));
    return true;
  }
  void Admin(const std::vector<std::string>& args) const {
    const auto result = server.Admin(args);
    ASSERT_EQ(result.status, 0) << result.output;
  }
  // Moves the clock past the sync threshold and asks for a sync.
  void SyncAgain() {
    // A sync still under way records its time when it ends: let it end first, or
    // that record (at the advanced clock) would make the next check not due.
    Platform::PassThrough(Tracker::Mutexes::FullName(Tracker::Mutexes::kSync));
    clock.Advance(std::chrono::minutes(Values().SyncTimeThreshold + 1));
    App::Sync();
  }
  // The first start, registered and synced once, as an earlier run (a child
  // process where the system can fork): the test then starts as the same
  // installation's next run.
  void FirstRunBefore(const std::function<void()>& beforeExit = [] {}) {
    const int status = RunAsEarlierRun([&] {
      Tracker::App::Start(Settings(server.CallHomeUrl()));
      if (!WaitUntil([] { return App::StartStatus() == StartStatusEnum::OK; }, std::chrono::seconds(60))) return 1;
      if (!SyncsReach(1, 1)) return 2;
      beforeExit();
      App::Stop(false);
      return 0;
    });
    ASSERT_EQ(status, 0);
  }

  QwServer server{QWSERVER_BINARY};
  FakeClock clock{Platform::SystemClock().Now()};
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_E2E_QW_SERVER_FIXTURE_H
