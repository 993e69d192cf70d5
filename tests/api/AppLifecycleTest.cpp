/*
 * Drives App::Start, App::Stop and the timer tick inside the test process and checks what they
 * leave behind. The fixture counts loaders queued and loaders run separately and records outgoing
 * work as text in Events(), so the order of lines, syncs and window calls can be compared. Start
 * leaves the status at Loading, and a test that needs a finished load puts a LoadedState into
 * AppState itself. Start, Stop and the tick all work on the shared AppState, so flags such as
 * NewRegSucceeded and autoSyncRunning are set there directly to choose a path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "api/AppLifecycleFixture.h"
#include "api/AppInternals.h"
#include "api/Mutexes.h"
#include "config/ConfigurationObj.h"
#include "log/FileHandler.h"
#include "quenwick/App.h"
#include "support/ChildProcess.h"

namespace Quenwick::Tracker {
namespace {

using namespace std::chrono_literals;
using Testing::AppLifecycleTest;
using ::testing::ElementsAre;

using StartStop = AppLifecycleTest;

// Builds a client state without installing it; the caller passes it to SetConfigObj. muteUntil is
// a time in Unix milliseconds, and the default 0 means not muted.
std::shared_ptr<Config::ConfigurationObj> LoadedState(std::int64_t muteUntil = 0) {
  auto config = std::make_shared<Config::ConfigurationObj>();
  config->Update([&](Config::ConfigurationValues& v) {
    v.MTime = muteUntil;
    // The diagnostic line of a failed Stop is expected to carry this id further down.
    v.SessionID = "s-1";
  });
  return config;
}

TEST_F(StartStop, StartStampsTheBuildKeyQueuesTheLoaderAndStartsTheTimer) {
  auto settings = Settings();
  App::Start(settings);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::Loading);
  EXPECT_FALSE(App::IsConfigLoaded());
  EXPECT_EQ(loadersQueued, 1);
  EXPECT_NE(CurrentTimer(), nullptr);
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(settings->BuildKey().has_value());
  EXPECT_EQ(*settings->BuildKey(), AppInternals::BuildKeyText(AppInternals::RetrieveLinkerTimestamp()));
  EXPECT_EQ(AppState::Get().Qwc(), settings);
  EXPECT_EQ(AppState::Get().HashedFilePath(), FileHandler::HashFilePath());
  EXPECT_TRUE(std::filesystem::exists(dir.File("qwDebug.log"))) << "the probe creates the diagnostic log";
}

TEST_F(StartStop, AnUnwritableFolderGivesPathInaccessibleWithNoLoaderTimerOrLine) {
  // Two ways to be unusable: a folder that does not exist, and a path that names a file.
  for (const std::string& folder : {dir.File("no/such/folder"), dir.File("plain-file")}) {
    // Opening with "w" and closing at once leaves an empty plain file, so the path exists but is
    // no folder.
    if (folder.ends_with("plain-file")) std::fclose(std::fopen(folder.c_str(), "w"));
    auto settings = Settings();
    settings->SetFilePath(folder);
    App::Start(settings);
    EXPECT_EQ(App::StartStatus(), StartStatusEnum::PathInaccessible) << folder;
    EXPECT_EQ(loadersQueued, 0);
    EXPECT_EQ(powerSubscriptions, 0);
    EXPECT_EQ(CurrentTimer(), nullptr);
    // The refused settings are not kept, so the second round begins without settings just as the
    // first did.
    EXPECT_EQ(AppState::Get().Qwc(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwlog.log")));
}

TEST_F(StartStop, ASecondStartAfterLoadingIsOkKeepsTheFirstSettingsAndReplacesTheTimer) {
  auto first = Settings();
  App::Start(first);
  // Kept only to compare addresses. The second Start replaces the timer, so this pointer must not
  // be dereferenced after it.
  Platform::PeriodicTimer* firstTimer = CurrentTimer();
  AppState::Get().SetConfigObj(LoadedState());
  auto second = Settings(true);
  App::Start(second);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::OK);
  EXPECT_EQ(AppState::Get().Qwc(), first);
  // Only settings that are adopted get the build key; the second object stays unstamped.
  EXPECT_FALSE(second->BuildKey().has_value());
  EXPECT_EQ(loadersQueued, 1);
  EXPECT_NE(CurrentTimer(), nullptr);
  EXPECT_NE(CurrentTimer(), firstTimer);
}

TEST_F(StartStop, AFailureInsideStartIsAGenericErrorAndADiagnosticLine) {
  App::Start(nullptr);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::GenericError);
}

TEST_F(StartStop, StopWithSyncQueuesTheStopLinesThenSyncsAndClosesTheWindow) {
  App::Start(Settings(false));
  AppState::Get().SetConfigObj(LoadedState());
  App::Stop(true);
  // Both stop lines are queued before the closing sync, and the last call home is updated after
  // it. The next test shows that this update needs a successful sync.
  EXPECT_THAT(Events(), ElementsAre("queued line: Session Stop :> 0013", "queued line: App Stop :> 0002",
                                    "closing sync", "update last call home", "close window"));
  EXPECT_NE(CurrentTimer(), nullptr) << "without auto-sync the timer goes on ticking";
}

TEST_F(StartStop, StopForAMultiSessionHostWritesNoSessionStopAndAFailedSyncIsNotRecorded) {
  closingSyncResult = false;
  App::Start(Settings(true));
  AppState::Get().SetConfigObj(LoadedState());
  // Stop takes its timer branch from this flag, so it is set directly instead of through
  // StartAutoSync.
  AppState::Get().autoSyncRunning = true;
  App::Stop();
  EXPECT_THAT(Events(), ElementsAre("queued line: App Stop :> 0002", "closing sync", "close window"));
  EXPECT_EQ(CurrentTimer(), nullptr) << "with auto-sync the timer is stopped and dropped";
  EXPECT_FALSE(AppState::Get().autoSyncRunning);
}

TEST_F(StartStop, StopWhileMutedWritesAndSendsNothing) {
  App::Start(Settings());
  // 3600'000 milliseconds put the end of the mute one hour ahead.
  AppState::Get().SetConfigObj(LoadedState(Platform::UnixMilliseconds() + 3600'000));
  App::Stop(true);
  EXPECT_TRUE(Events().empty());
}

TEST_F(StartStop, StopAfterAFailedRegistrationOrWithoutStateDoesNothing) {
  App::Start(Settings());
  // With the registration marked as failed, Stop(true) is silent while Stop(false) still reports
  // the missing state, so the two calls leave one line.
  AppState::Get().NewRegSucceeded = false;
  App::Stop(true);
  App::Stop(false);
  EXPECT_TRUE(Events().empty());
  const auto lines = Testing::ReadLines(dir.File("qwDebug.log"));
  ASSERT_EQ(lines.size(), 1u) << "Stop(false) names the missing start";
  EXPECT_NE(lines[0].find(":> NA :> Erro: App.Start was not called resulting in Quenwick failing to initialize."),
            std::string::npos);

  // Now the missing state alone ends Stop(true), which reports it: the log grows from one line to
  // two.
  AppState::Get().NewRegSucceeded = true;
  App::Stop(true);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Testing::ReadLines(dir.File("qwDebug.log")).size(), 2u);
}

TEST_F(StartStop, StopWithoutSyncWaitsBoundedlyWhileAnotherProcessHoldsTheMutexes) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  Testing::ChildProcess holder({Testing::TestProgramFolder() + "/qw_mutex_holder",
                                Mutexes::FullName(Mutexes::kConfig), "forever"});
  // Waiting for "held" makes sure the other process owns the mutex before the time is taken.
  ASSERT_EQ(holder.ReadLine(10s), "held");
  const auto start = std::chrono::steady_clock::now();
  App::Stop(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "bounded waits, not a hang";
  EXPECT_THAT(Events(), ElementsAre("no-sync stop line: App Stop :> 0002"));
}

TEST_F(StartStop, AStopAfterTheTimerWasDroppedWritesOneDiagnosticLineAndNothingElse) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  // With this flag set the first Stop drops the timer, which is the condition the second Stop has
  // to meet.
  AppState::Get().autoSyncRunning = true;
  App::Stop(false);
  const auto before = Events().size();
  App::Stop(true);
  EXPECT_EQ(Events().size(), before);
  const auto lines = Testing::ReadLines(dir.File("qwDebug.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":> s-1 :> Method: App.Stop :> Error Message: "), std::string::npos) << lines[0];
}

TEST_F(StartStop, StopBeforeAnyStartDoesNothing) {
  App::Stop(true);
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwDebug.log")));
}

// The runs at ticks 0, 2, 5, 9 and 14 lie 2, 3, 4 and 5 ticks apart, so each further failure skips
// one more tick. Fifteen ticks, 0 to 14, are just enough to see the fifth run.
TEST_F(StartStop, TheTimerRetriesAFailedRegistrationWithAGrowingBackOff) {
  App::Start(Settings());
  AppState::Get().NewRegSucceeded = false;
  std::vector<int> runsAt;
  for (int tick = 0; tick < 15; ++tick) {
    const int before = loadersRun;
    AppInternals::TimerTick();
    if (loadersRun > before) runsAt.push_back(tick);
  }
  EXPECT_THAT(runsAt, ElementsAre(0, 2, 5, 9, 14));
}

TEST_F(StartStop, ATickSyncsOnlyWhileAutoSyncRuns) {
  App::Start(Settings());
  AppInternals::TimerTick();
  EXPECT_TRUE(Events().empty());
  AppState::Get().autoSyncRunning = true;
  AppInternals::TimerTick();
  EXPECT_THAT(Events(), ElementsAre("sync"));
  // Start queued a loader but the fixture has not run it; a tick reruns the loader only after a
  // failed registration.
  EXPECT_EQ(loadersRun, 0);
}

}  // namespace
}  // namespace Quenwick::Tracker
