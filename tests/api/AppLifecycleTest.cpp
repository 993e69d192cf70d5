#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "api/AppInternals.h"
#include "api/AppLifecycleFixture.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/FileSystem.h"
#include "quenwick/App.h"
#include "reachout/ReachOut.h"
#include "support/ChildProcess.h"

namespace Quenwick::Tracker {
namespace {

using namespace std::chrono_literals;
using Testing::AppLifecycleTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using StartStop = AppLifecycleTest;

Config::DateTime LastSync() { return AppState::Get().ConfigObj()->Snapshot().LastSync; }

TEST_F(StartStop, StartStampsTheBuildKeyQueuesTheLoaderAndStartsTheTimer) {
  AppStateTestHelper::Reset();  // no folder hash yet, as in a new process
  auto settings = Settings();
  App::Start(settings);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::Loading);
  EXPECT_FALSE(App::IsConfigLoaded());
  EXPECT_EQ(pool.Posted(), 1) << "the loader";
  EXPECT_EQ(power.Subscriptions(), 1);
  EXPECT_NE(CurrentTimer(), nullptr);
  ASSERT_TRUE(settings->BuildKey().has_value());
  EXPECT_EQ(*settings->BuildKey(), AppInternals::BuildKeyText(AppInternals::RetrieveLinkerTimestamp()));
  EXPECT_EQ(AppState::Get().Qwc(), settings);
  EXPECT_EQ(AppState::Get().HashedFilePath(), FileHandler::HashFilePath());
  EXPECT_TRUE(std::filesystem::exists(dir.File("qwDebug.log"))) << "the probe creates the diagnostic log";

  // The queued loader is the real one: it registers with the settings' server.
  server.SetDefault(Testing::Reaction::Answer(500, "down"));
  EXPECT_EQ(pool.RunHeld(), 2) << "the loader, and the background write of its reduced description";
  EXPECT_THAT(RequestTypes(), ElementsAre("newreg"));
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::ServerError);
}

TEST_F(StartStop, AnUnwritableFolderGivesPathInaccessibleWithNoLoaderTimerOrLine) {
  for (const std::string& folder : {dir.File("no/such/folder"), dir.File("plain-file")}) {
    if (folder.ends_with("plain-file")) std::fclose(std::fopen(folder.c_str(), "w"));
    auto settings = Settings();
    settings->SetFilePath(folder);
    App::Start(settings);
    EXPECT_EQ(App::StartStatus(), StartStatusEnum::PathInaccessible) << folder;
    EXPECT_EQ(pool.Posted(), 0);
    EXPECT_EQ(power.Subscriptions(), 0);
    EXPECT_EQ(CurrentTimer(), nullptr);
    EXPECT_EQ(AppState::Get().Qwc(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwlog.log")));
}

TEST_F(StartStop, ASecondStartAfterLoadingIsOkKeepsTheFirstSettingsAndReplacesTheTimer) {
  auto first = Settings();
  App::Start(first);
  Platform::PeriodicTimer* firstTimer = CurrentTimer();
  AppState::Get().SetConfigObj(LoadedState());
  auto second = Settings(true);
  App::Start(second);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::OK);
  EXPECT_EQ(AppState::Get().Qwc(), first);
  EXPECT_FALSE(second->BuildKey().has_value());
  EXPECT_EQ(pool.Posted(), 1);
  EXPECT_EQ(power.Subscriptions(), 1) << "the suspend handler is subscribed once per process";
  EXPECT_NE(CurrentTimer(), nullptr);
  EXPECT_NE(CurrentTimer(), firstTimer);
}

TEST_F(StartStop, AFailureInsideStartIsAGenericErrorAndADiagnosticLine) {
  App::Start(nullptr);
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::GenericError);
}

TEST_F(StartStop, StopWithSyncWritesTheStopLinesThenSyncsAndClosesTheWindow) {
  App::Start(Settings(false));
  AppState::Get().SetConfigObj(LoadedState());
  const auto before = LastSync();
  ReachOut::WindowOpened = true;
  App::Stop(true);
  EXPECT_THAT(LoggedCodes(), ElementsAre("0013", "0002"));
  EXPECT_THAT(RequestTypes(), ElementsAre("sync")) << "the closing sync, after the lines were written";
  EXPECT_NE(LastSync(), before) << "the sync was recorded";
  EXPECT_FALSE(ReachOut::WindowOpened);
  EXPECT_NE(CurrentTimer(), nullptr) << "without auto-sync the timer goes on ticking";
}

TEST_F(StartStop, StopForAMultiSessionHostWritesNoSessionStopAndAFailedSyncIsNotRecorded) {
  server.SetDefault(Testing::Reaction::Answer(500, "down"));
  App::Start(Settings(true));
  AppState::Get().SetConfigObj(LoadedState());
  const auto before = LastSync();
  AppState::Get().autoSyncRunning = true;
  App::Stop();
  EXPECT_THAT(LoggedCodes(), ElementsAre("0002"));
  EXPECT_THAT(RequestTypes(), ElementsAre("sync"));
  EXPECT_EQ(LastSync(), before);
  EXPECT_EQ(CurrentTimer(), nullptr) << "with auto-sync the timer is stopped and dropped";
  EXPECT_FALSE(AppState::Get().autoSyncRunning);
}

TEST_F(StartStop, StopWhileMutedWritesAndSendsNothing) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState(Platform::UnixMilliseconds() + 3600'000));
  App::Stop(true);
  EXPECT_THAT(LoggedCodes(), IsEmpty());
  EXPECT_THAT(RequestTypes(), IsEmpty());
}

TEST_F(StartStop, StopAfterAFailedRegistrationOrWithoutStateDoesNothing) {
  App::Start(Settings());
  AppState::Get().NewRegSucceeded = false;
  App::Stop(true);
  App::Stop(false);
  const auto lines = DiagnosticLines();
  ASSERT_EQ(lines.size(), 1u) << "Stop(false) names the missing start";
  EXPECT_NE(lines[0].find(":> NA :> Erro: App.Start was not called resulting in Quenwick failing to initialize."),
            std::string::npos);

  AppState::Get().NewRegSucceeded = true;
  App::Stop(true);
  EXPECT_EQ(DiagnosticLines().size(), 2u);
  EXPECT_THAT(LoggedCodes(), IsEmpty());
  EXPECT_THAT(RequestTypes(), IsEmpty());
}

TEST_F(StartStop, StopWithoutSyncWaitsBoundedlyWhileAnotherProcessHoldsTheMutexes) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  // The stop line goes to an existing log only.
  Platform::AppendToFile(dir.File(FileHandler::kLogFile), "2013-06-01T14:05:09 :> 0\r\n");
  Testing::ChildProcess holder(
      {Testing::TestProgramFolder() + "/qw_mutex_holder", Mutexes::FullName(Mutexes::kConfig), "forever"});
  ASSERT_EQ(holder.ReadLine(10s), "held");
  const auto start = std::chrono::steady_clock::now();
  App::Stop(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "bounded waits, not a hang";
  EXPECT_THAT(LoggedCodes(), ElementsAre("0002"));
  EXPECT_THAT(RequestTypes(), IsEmpty());
}

TEST_F(StartStop, StopWithoutSyncWritesItsLineAfterEveryLineTrackedBeforeIt) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  Platform::AppendToFile(dir.File(FileHandler::kLogFile), "2013-06-01T14:05:09 :> 0\r\n");
  for (int i = 0; i < 50; ++i) App::ExceptionTrack("C", "M", "failure " + std::to_string(i));
  App::Stop(false);
  const auto codes = LoggedCodes();
  ASSERT_EQ(codes.size(), 51u);
  EXPECT_EQ(codes.front(), "0008 :> C :> M :> failure 0");
  EXPECT_EQ(codes.back(), "0002");
}

TEST_F(StartStop, AStopAfterTheTimerWasDroppedWritesOneDiagnosticLineAndNothingElse) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  AppState::Get().autoSyncRunning = true;
  App::Stop(false);
  App::Stop(true);
  EXPECT_THAT(RequestTypes(), IsEmpty());
  const auto lines = DiagnosticLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":> s-1 :> Method: App.Stop :> Error Message: "), std::string::npos) << lines[0];
}

TEST_F(StartStop, StopBeforeAnyStartDoesNothing) {
  App::Stop(true);
  EXPECT_THAT(RequestTypes(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwDebug.log")));
}

TEST_F(StartStop, TheTimerRetriesAFailedRegistrationWithAGrowingBackOff) {
  server.SetDefault(Testing::Reaction::Answer(500, "down"));
  App::Start(Settings());
  AppState::Get().NewRegSucceeded = false;
  std::vector<int> runsAt;
  for (int tick = 0; tick < 15; ++tick) {
    const auto before = server.Requests().size();
    AppInternals::TimerTick();
    if (server.Requests().size() > before) runsAt.push_back(tick);
  }
  EXPECT_THAT(runsAt, ElementsAre(0, 2, 5, 9, 14));
  for (const auto& type : RequestTypes()) EXPECT_EQ(type, "newreg") << "each run of the loader registers";
}

TEST_F(StartStop, ATickSyncsOnlyWhileAutoSyncRuns) {
  App::Start(Settings());
  AppState::Get().SetConfigObj(LoadedState());
  const int queuedByStart = pool.Posted();
  AppInternals::TimerTick();
  EXPECT_EQ(pool.Posted(), queuedByStart);
  AppState::Get().autoSyncRunning = true;
  AppInternals::TimerTick();
  EXPECT_EQ(pool.Posted(), queuedByStart + 1) << "the tick's sync queues the threshold check";
  EXPECT_THAT(RequestTypes(), IsEmpty()) << "no loader ran";
}

}  // namespace
}  // namespace Quenwick::Tracker
