// The on-demand operations of App on each path: not registered, registered
// without a state, muted, within the threshold, each server status, and an
// unexpected failure; the privacy mode; the connection check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "api/AppInternals.h"
#include "api/AppLifecycleFixture.h"
#include "config/Configuration.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "quenwick/App.h"
#include "support/FaultHttpServer.h"
#include "sysinfo/SysInfo.h"

namespace Quenwick::Tracker {
namespace {

using namespace std::chrono_literals;
using Config::ConfigurationValues;
using Testing::FaultHttpServer;
using ::testing::HasSubstr;
using Testing::Reaction;

// Work items run at once on the calling thread, so each threshold check an
// operation queues is counted and done before the next; the state has just
// synced, so none of them asks the server.
class AppOperations : public Testing::AppLifecycleTest {
 protected:
  AppOperations() : AppLifecycleTest(Testing::TestThreadPool::Mode::RunAtOnce) {}

  void SetUp() override {
    AppLifecycleTest::SetUp();
    settings = Settings();
    AppState::Get().SetQwc(settings);
    Config::Configuration::CreateKeyPair(*state);
    state->Update([&](ConfigurationValues& v) {
      v.ClientID = "client-1";
      v.CallHomeUrl = server.Url("/kt.req");
      v.LastSync = Platform::Clock::Current().Now();
    });
  }
  int ThresholdChecks() const { return pool.Posted(); }

 public:  // the path cases below arrange the fixture
  // Tests go on changing `state` after this call, and the operations see those changes, for
  // example a mute set later.
  void Load() { AppState::Get().SetConfigObj(state); }
  // A log that was never created counts as no lines, so a test can expect emptiness without
  // knowing whether the file exists.
  std::vector<std::string> DiagnosticLines() {
    const auto path = dir.File(FileHandler::kDebugFile);
    return std::filesystem::exists(path) ? Testing::ReadLines(path) : std::vector<std::string>{};
  }

  // Every value-returning operation once, in the order of the table.
  struct Results {
    // The starting values differ from every result the tests expect. An operation that returns
    // without writing its outputs is therefore noticed instead of passing by chance.
    std::int32_t allTypes = 99;
    std::string allTypesMessage = "unset";
    MessageType allTypesType = MessageType::URLMessageType;
    std::int32_t oneType = 99;
    std::string oneTypeMessage = "unset";
    VersionCheckReturn version = VersionCheckReturn::NewerVersionAvailable;
    std::string versionTexts = "unset";
  };
  // Calls both overloads of MessageCheck and then VersionCheck. The order is fixed because the
  // tests match the diagnostic lines to the operations by position.
  Results RunChecks() {
    Results r;
    r.allTypes = App::MessageCheck(r.allTypesMessage, &r.allTypesType);
    r.oneType = App::MessageCheck(r.oneTypeMessage, MessageType::TextMessageType);
    // VersionCheck must clear all four texts: one "x" left over would make the joined text
    // non-empty.
    std::string a = "x", b = "x", c = "x", d = "x";
    r.version = App::VersionCheck(a, b, c, d);
    r.versionTexts = a + b + c + d;
    return r;
  }

  std::shared_ptr<QWConfig> settings;
  std::shared_ptr<Config::ConfigurationObj> state = std::make_shared<Config::ConfigurationObj>();
};

// One path through the operations: how to reach it, and what VersionCheck, GetPrivacyMode and the
// diagnostic log then show. The message checks need no column because their result is the same on
// all these paths.
struct PathCase {
  const char* name;
  std::function<void(AppOperations&)> arrange;
  VersionCheckReturn version;
  QWPrivacyMode privacy;
  bool notStartedLine;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ResultTable : public AppOperations, public ::testing::WithParamInterface<PathCase> {};

// The paths on which no server is asked: the message checks give 0 and "", the
// version check its own value, the privacy mode Off unless a state is loaded.
TEST_P(ResultTable, PathsWithoutARequest) {
  const auto& c = GetParam();
  // High is put into the state before the path is arranged, so the answer of GetPrivacyMode tells
  // where it came from: High means the loaded state was read, Off means it was not.
  state->Update([](ConfigurationValues& v) { v.PrivacyMode = QWPrivacyMode::High; });
  c.arrange(*this);

  const Results r = RunChecks();
  EXPECT_EQ(r.allTypes, 0);
  EXPECT_EQ(r.allTypesMessage, "");
  EXPECT_EQ(r.allTypesType, MessageType::AllMessageType);
  EXPECT_EQ(r.oneType, 0);
  EXPECT_EQ(r.oneTypeMessage, "");
  EXPECT_EQ(r.version, c.version);
  EXPECT_EQ(r.versionTexts, "");
  EXPECT_EQ(App::GetPrivacyMode(), c.privacy);
  EXPECT_TRUE(server.Requests().empty());

  const auto lines = DiagnosticLines();
  if (c.notStartedLine) {
    // One line each from both message checks, the version check and GetPrivacyMode.
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) EXPECT_THAT(line, HasSubstr("Erro: App.Start was not called"));
  } else {
    EXPECT_THAT(lines, ::testing::IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ResultTable,
    ::testing::Values(PathCase{"NotRegistered", [](AppOperations&) { AppState::Get().NewRegSucceeded = false; },
                               VersionCheckReturn::ConnectionError, QWPrivacyMode::Off, false},
                      PathCase{"RegisteredWithoutState", [](AppOperations&) {},
                               VersionCheckReturn::FunctionNotAvailable, QWPrivacyMode::Off, true},
                      PathCase{"Muted",
                               [](AppOperations& ops) {
                                 ops.state->Update(
                                     [](ConfigurationValues& v) { v.MTime = Platform::UnixMilliseconds() + 3600000; });
                                 ops.Load();
                               },
                               VersionCheckReturn::FunctionNotAvailable, QWPrivacyMode::High, false},
                      PathCase{"ThresholdNotPassed",
                               [](AppOperations& ops) {
                                 ops.Load();
                                 ops.state->SetMessageCheckTimeThreshold(60);
                                 ops.state->Update([](ConfigurationValues& v) { v.VerCheckTimeThreshold = 3600; });
                                 Config::Configuration::UpdateLastMessageCheck();
                                 Config::Configuration::UpdateLastVersionCheck();
                               },
                               VersionCheckReturn::FunctionNotAvailable, QWPrivacyMode::High, false}),
    [](const auto& pathInfo) { return std::string(pathInfo.param.name); });

TEST_F(AppOperations, ChecksWithinTheThresholdStillQueueTheSyncCheckButNotWhenMutedOrUnregistered) {
  Load();
  state->SetMessageCheckTimeThreshold(60);
  Config::Configuration::UpdateLastMessageCheck();
  std::string message;
  App::MessageCheck(message, MessageType::TextMessageType);
  App::Sync();
  EXPECT_EQ(ThresholdChecks(), 2);
  state->Update([](ConfigurationValues& v) { v.MTime = Platform::UnixMilliseconds() + 3600000; });
  App::Sync();
  App::MessageCheck(message, MessageType::TextMessageType);
  AppState::Get().NewRegSucceeded = false;
  App::Sync();
  EXPECT_EQ(ThresholdChecks(), 2);
}

TEST_F(AppOperations, TicksAskForASyncCheckOnlyWhileAutoSyncRuns) {
  Load();
  AppInternals::TimerTick();
  AppInternals::TimerTick();
  EXPECT_EQ(ThresholdChecks(), 0);
  App::StartAutoSync();
  AppInternals::TimerTick();
  EXPECT_EQ(ThresholdChecks(), 1);
  App::StopAutoSync();
  AppInternals::TimerTick();
  EXPECT_EQ(ThresholdChecks(), 1);
  EXPECT_TRUE(server.Requests().empty()) << "no loader ran and no sync was due";
}

// A server answer and the number that all three operations must return for it. The enumeration of
// the version check uses the same numbers as the message check for these statuses.
struct StatusCase {
  const char* name;
  int httpStatus;  // 0: nobody listens
  std::int32_t code;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ServerStatuses : public AppOperations, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ServerStatuses, ComeBackAsTheirCodes) {
  const auto& c = GetParam();
  std::string target = server.Url("/kt.req");
  if (c.httpStatus == 0) {
    FaultHttpServer gone;
    target = gone.Url("/kt.req");
  } else {
    server.SetDefault(Reaction::Answer(c.httpStatus, "refused"));
  }
  state->Update([&](ConfigurationValues& v) { v.CallHomeUrl = target; });
  Load();

  const Results r = RunChecks();
  EXPECT_EQ(r.allTypes, c.code);
  EXPECT_EQ(r.allTypesMessage, "");
  EXPECT_EQ(r.oneType, c.code);
  EXPECT_EQ(static_cast<std::int32_t>(r.version), c.code);
  EXPECT_EQ(r.versionTexts, "");
  EXPECT_EQ(ThresholdChecks(), 3);
  if (c.httpStatus != 0) {
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_EQ(request.rfind("POST /kt.req/req1 ", 0), 0u) << request;
  }
}

// 407 and 500 have codes of their own, no answer gives -2, and another status such as 404 falls
// through to -5.
INSTANTIATE_TEST_SUITE_P(Answers, ServerStatuses,
                         ::testing::Values(StatusCase{"NoAnswer", 0, -2}, StatusCase{"ProxyAuthentication", 407, -3},
                                           StatusCase{"ServerError", 500, -4}, StatusCase{"OtherStatus", 404, -5}),
                         [](const auto& statusInfo) { return std::string(statusInfo.param.name); });

TEST_F(AppOperations, AnUnexpectedFailureGivesTheNeutralValueAndOneDiagnosticLine) {
  Load();
  pool.refuse = true;
  server.SetDefault(Reaction::Answer(500, "refused"));

  const Results r = RunChecks();
  EXPECT_EQ(r.allTypes, 0);
  EXPECT_EQ(r.allTypesMessage, "");
  EXPECT_EQ(r.allTypesType, MessageType::AllMessageType);
  EXPECT_EQ(r.oneType, 0);
  EXPECT_EQ(r.version, VersionCheckReturn::ConnectionError);
  EXPECT_EQ(r.versionTexts, "");
  // The transport writes its own lines about the refused requests; the
  // operations' lines are these.
  std::vector<std::string> lines;
  for (const auto& line : DiagnosticLines()) {
    if (line.find(":> Method: App.") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr(":> Method: App.MessageCheck :> Error Message: the pool refused the job"));
  EXPECT_THAT(lines[1], HasSubstr(":> Method: App.MessageCheck :> Error Message: the pool refused the job"));
  EXPECT_THAT(lines[2], HasSubstr(":> Method: App.VersionCheck :> Error Message: the pool refused the job"));
}

TEST_F(AppOperations, ConnectionCheckAsksUrlSlashTestWithoutAnyGate) {
  AppState::Get().NewRegSucceeded = false;  // needs neither registration nor state
  // The scripted answers are used up one per request, in this order, so they pair with the four
  // calls below.
  server.Script(Reaction::Answer(200, "OK"));
  server.Script(Reaction::Answer(407, "proxy"));
  server.Script(Reaction::Answer(500, "broken"));
  server.Script(Reaction::Answer(404, "none"));
  EXPECT_EQ(App::ConnectionCheck(server.Url("/kt.req")), ConnectionReturn::ConnectionOK);
  EXPECT_EQ(App::ConnectionCheck(server.Url("/kt.req")), ConnectionReturn::AuthenticationFailure);
  EXPECT_EQ(App::ConnectionCheck(server.Url("/kt.req")), ConnectionReturn::ServerError);
  // A 404 counts as a working connection here, unlike in the message check, where it gives -5: a
  // server did answer.
  EXPECT_EQ(App::ConnectionCheck(server.Url("/kt.req")), ConnectionReturn::ConnectionOK);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].rfind("GET /kt.req/test ", 0), 0u) << requests[0];

  // Declared outside the block so that the URL outlives the server, whose end makes the address
  // unreachable.
  std::string unreachable;
  {
    FaultHttpServer gone;
    unreachable = gone.Url("/kt.req");
  }
  EXPECT_EQ(App::ConnectionCheck(unreachable), ConnectionReturn::ConnectionError);
}

TEST_F(AppOperations, PrivacyModeHighDropsTheLogAndTheMachineDescriptionUntilTheHostsSettingsReturn) {
  Load();
  // Writes an empty description first to learn its exact text. The sentinel then replaces it, so
  // finding the empty text again later proves that SetPrivacyMode rewrote the file.
  SystemInfo::SysInfo::SerializeSysinfoObj(SystemInfo::SysInfo::PopulateEmptyInfo());
  const std::string emptyRecord = Testing::ReadFileText(dir.File(FileHandler::kInfoFile));
  Platform::WriteFileAtomically(dir.File(FileHandler::kInfoFile), "<SysInfoObj><OS>sentinel</OS></SysInfoObj>");
  Platform::AppendToFile(dir.File(FileHandler::kLogFile), "App Start :> 0001\r\n");

  App::SetPrivacyMode(QWPrivacyMode::High);
  EXPECT_FALSE(std::filesystem::exists(dir.File(FileHandler::kLogFile)));
  EXPECT_EQ(Testing::ReadFileText(dir.File(FileHandler::kInfoFile)), emptyRecord);
  // The new mode goes into the loaded state, not into the host's settings, so the two differ until
  // ConfigChange.
  EXPECT_EQ(App::GetPrivacyMode(), QWPrivacyMode::High);
  EXPECT_EQ(settings->PrivacyMode(), QWPrivacyMode::Off);  // the host's settings stay as they were
  EXPECT_EQ(App::GetPrivacyMode(), QWPrivacyMode::High);

  // Passing the unchanged settings again brings their mode, still Off, back into the state.
  App::ConfigChange(settings);
  EXPECT_EQ(App::GetPrivacyMode(), QWPrivacyMode::Off);
  EXPECT_THAT(Testing::ReadFileText(dir.File(FileHandler::kInfoFile)), ::testing::Not(HasSubstr("sentinel")));
  EXPECT_THAT(DiagnosticLines(), ::testing::IsEmpty());
}

TEST_F(AppOperations, PrivacyModeChangesNothingWhileMutedOrUnregistered) {
  state->Update([](ConfigurationValues& v) { v.MTime = Platform::UnixMilliseconds() + 3600000; });
  Load();
  // The log exists beforehand so that its survival shows that neither call deleted it.
  Platform::AppendToFile(dir.File(FileHandler::kLogFile), "App Start :> 0001\r\n");
  App::SetPrivacyMode(QWPrivacyMode::High);
  AppState::Get().NewRegSucceeded = false;
  // A mode other than the first, so that either call getting through would leave something other
  // than Off.
  App::SetPrivacyMode(QWPrivacyMode::Low);
  EXPECT_TRUE(std::filesystem::exists(dir.File(FileHandler::kLogFile)));
  // Read from the state itself, since GetPrivacyMode also answers Off on paths that never look at
  // it.
  EXPECT_EQ(state->Read([](const ConfigurationValues& v) { return v.PrivacyMode; }), QWPrivacyMode::Off);
}

}  // namespace
}  // namespace Quenwick::Tracker
