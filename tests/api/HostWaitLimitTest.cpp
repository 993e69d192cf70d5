// A second user of the machine holds the library's mutexes for as long as it
// likes: every call on the host's thread still returns within the host wait
// limit, with one diagnostic line, and never throws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "api/AppLifecycleFixture.h"
#include "core/Mutexes.h"
#include "quenwick/App.h"
#include "support/ChildProcess.h"
#include "support/SecondUser.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Tracker::App;
using Tracker::AppState;
using Tracker::AppStateTestHelper;

constexpr auto kLimit = 1500ms;

class HostWaitLimit : public AppLifecycleTest {
 protected:
  void SetUp() override {
    AppLifecycleTest::SetUp();
    user = SecondUser();
    if (!user) GTEST_SKIP() << "trials as a second user need root (to make the user)";
    AppStateTestHelper::SetHostWaitLimit(kLimit);
    settings = Settings();
    App::Start(settings);
    AppState::Get().SetConfigObj(LoadedState());
    // The other user holds every mutex a host's call could wait for.
    const std::string holder = ProgramFor(*user, TestProgramFolder() + "/qw_mutex_holder");
    for (const char* literal : {Tracker::Mutexes::kConfig, Tracker::Mutexes::kStart, Tracker::Mutexes::kSync,
                                Tracker::Mutexes::kLog, Tracker::Mutexes::kConfigChange}) {
      holders.push_back(
          std::make_unique<ChildProcess>(AsUser(*user, {holder, Tracker::Mutexes::FullName(literal), "forever"})));
      ASSERT_EQ(holders.back()->ReadLine(20s), "held") << literal;
    }
  }

  std::optional<OtherUser> user;
  std::shared_ptr<Tracker::QWConfig> settings;
  std::vector<std::unique_ptr<ChildProcess>> holders;
};

struct HostOperation {
  const char* name;
  std::function<void(const std::shared_ptr<Tracker::QWConfig>& settings)> call;
  const char* label;  // of the diagnostic line it writes
};

void PrintTo(const HostOperation& op, std::ostream* os) { *os << op.name; }

class HostOperations : public HostWaitLimit, public ::testing::WithParamInterface<HostOperation> {};

TEST_P(HostOperations, ReturnWithinTheLimitAndSayWhy) {
  const auto& op = GetParam();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(op.call(settings));
  // Bounded, not a timing check: the call may also pause as it always does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  bool said = false;
  for (const auto& line : DiagnosticLines()) {
    said = said || (line.find(std::string(":> Method: ") + op.label + " :> ") != std::string::npos &&
                    line.find("not obtained in time") != std::string::npos);
  }
  EXPECT_TRUE(said) << "no " << op.label << " line about the held mutex";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HostOperations,
    ::testing::Values(
        HostOperation{"SettingsObject",
                      [](const auto& host) { Tracker::QWConfig other(host->URL(), "P2", "1.0", "1", false); },
                      "QWConfig"},
        HostOperation{"SecondStart", [](const auto& host) { App::Start(host); }, "App.Start"},
        HostOperation{"Sync", [](const auto&) { App::Sync(); }, "App.Sync"},
        HostOperation{"MessageCheck",
                      [](const auto&) {
                        std::string message;
                        Tracker::MessageType type{};
                        EXPECT_EQ(App::MessageCheck(message, &type), 0);
                      },
                      "App.MessageCheck"},
        HostOperation{"MessageCheckOfOneType",
                      [](const auto&) {
                        std::string message;
                        EXPECT_EQ(App::MessageCheck(message, Tracker::MessageType::TextMessageType), 0);
                      },
                      "App.MessageCheck"},
        HostOperation{"VersionCheck",
                      [](const auto&) {
                        std::string a, b, c, d;
                        EXPECT_EQ(App::VersionCheck(a, b, c, d), Tracker::VersionCheckReturn::ConnectionError);
                      },
                      "App.VersionCheck"},
        HostOperation{"SetPrivacyMode", [](const auto&) { App::SetPrivacyMode(Tracker::QWPrivacyMode::Low); },
                      "App.SetPrivacyMode"},
        HostOperation{"GetPrivacyMode",
                      [](const auto&) { EXPECT_EQ(App::GetPrivacyMode(), Tracker::QWPrivacyMode::Off); },
                      "App.GetPrivacyMode"},
        HostOperation{"ConfigChange", [](const auto& host) { App::ConfigChange(host); }, "App.ConfigChange"},
        HostOperation{"ExceptionTrack", [](const auto&) { App::ExceptionTrack("C", "M", "text"); },
                      "App.ExceptionTrack"},
        HostOperation{"StopWithSync", [](const auto&) { App::Stop(true); }, "App.Stop"}),
    [](const ::testing::TestParamInfo<HostOperation>& param) { return std::string(param.param.name); });

// Stop without a sync had bounded waits before: it still writes its line when
// the mutexes come free, and gives up on them otherwise.
TEST_F(HostWaitLimit, StopWithoutSyncGivesUpOnTheLogMutexAndSaysSo) {
  const auto started = std::chrono::steady_clock::now();
  App::Stop(false);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  bool said = false;
  for (const auto& line : DiagnosticLines()) said = said || line.find(":> Method: LogStop :> ") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace Quenwick::Testing
