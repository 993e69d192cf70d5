#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "api/AppInternals.h"
#include "api/TrackingInternals.h"
#include "core/Mutexes.h"
#include "log/EventLogFixture.h"
#include "platform/NamedMutex.h"
#include "quenwick/App.h"
#include "support/TestSeams.h"

namespace Quenwick::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tracker::App;
using V = Tracker::Config::ConfigurationValues;

// The tracking operations against a loaded client state, with every line
// going through the process's ordered writer. The threshold checks that events
// queue are counted and run at once; the state has just synced, so none of them
// goes further.
class TrackingTest : public EventLogTest {
 protected:
  void SetUp() override {
    EventLogTest::SetUp();
    Change([&](V& v) {
      v.FTFlag = 1;
      v.FeatureWhitelist = {"File|Open", "Save", "Big"};
      v.LastSync = clock.Now();
    });
  }
  void TearDown() override {
    Drain();
    EventLogTest::TearDown();
  }
  void Drain() { ASSERT_TRUE(Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(30))); }
  // The event lines, without the header.
  std::vector<std::string> EventLines() {
    Drain();
    auto lines = LogLines();
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  std::vector<std::string> FeatureNames() {
    std::vector<std::string> names;
    for (const auto& f : Values().FeatureList) names.push_back(f.FeatureName);
    return names;
  }
  void AddSession(const std::string& id) {
    auto& app = Tracker::AppState::Get();
    std::lock_guard sessions(app.sessionsLock);
    app.sessionsInfoDic->insert_or_assign(id, Tracker::SessionInfo(clock.Now(), Values().SEQ));
  }
  std::optional<Platform::Instant> SessionStart(const std::string& id) {
    auto& app = Tracker::AppState::Get();
    std::lock_guard sessions(app.sessionsLock);
    const auto found = app.sessionsInfoDic->find(id);
    if (found == app.sessionsInfoDic->end()) return std::nullopt;
    return found->second.currLogStartTime;
  }

  int ThresholdChecks() const { return pool.Posted(); }

  TestThreadPool pool{TestThreadPool::Mode::RunAtOnce};
};

struct NameCase {
  std::string group, text, name;
};

TEST(FeatureName, GroupTextCutsAndEscaping) {
  const std::string forty(40, 'a');
  const std::vector<NameCase> cases = {
      {"", "Open", "Open"},
      {"File", "Open", "File|Open"},
      {"", "a|b", "a_b"},
      {"g|h", "t|u", "g_h|t_u"},
      {"g;h", "t;u|v", "g_h|t_u_v"},
      {"", std::string(45, 'x'), std::string(40, 'x')},
      {"File", std::string(45, 'x'), "File|" + std::string(36, 'x')},  // 41 with a group
      {"", "semi;colon", "semi_colon"},
      {"", "a>b", "a\\>b"},
      {"", "two\nlines", "two  lines"},
      {"", "back\\slash", "back\\\\slash"},
      // Cut first, then escaped: an escaped name may pass 40 characters.
      {"", forty + ">>", forty},
      {"", std::string(39, 'a') + ">z", std::string(39, 'a') + "\\>"},
      // The cut counts characters, never splitting one.
      {"", std::string(39, 'a') + "\xC3\xA4\xC3\xB6", std::string(39, 'a') + "\xC3\xA4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tracker::Tracking::FeatureNameFor(c.group, c.text), c.name) << c.group << " / " << c.text;
  }
}

TEST_F(TrackingTest, WhitelistIsCaseSensitiveAndTheFeatureListGrowsOnceCaseInsensitively) {
  App::EventTrack("File", "Open", std::nullopt);
  App::EventTrack("file", "OPEN", std::nullopt);
  App::EventTrack(" File", "Open ", std::nullopt);
  App::EventTrack("Unlisted", std::nullopt);
  App::EventTrack("Save", 2.5);

  EXPECT_THAT(EventLines(), ElementsAre(Prefix() + "0 :> 0010 :> File|Open ", Prefix() + "0 :> 0014 :> Save :> 2.5 "));
  EXPECT_THAT(FeatureNames(), ElementsAre("File|Open", "Unlisted", "Save"));
  for (const auto& f : Values().FeatureList) EXPECT_FALSE(f.Sent);
  // One check per writer batch: the five events took one batch or a few.
  EXPECT_GE(ThresholdChecks(), 1);
  EXPECT_LE(ThresholdChecks(), 5);
}

TEST_F(TrackingTest, WithFeatureTrackingOffNothingIsWrittenButTheThresholdCheckIsQueued) {
  Change([](V& v) { v.FTFlag = 0; });
  App::EventTrack("File", "Open", std::nullopt);
  Drain();
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_TRUE(FeatureNames().empty());
  EXPECT_EQ(ThresholdChecks(), 1);
}

TEST_F(TrackingTest, MutedOrUnregisteredEventsDoNothing) {
  Change([](V& v) { v.MTime = std::numeric_limits<std::int64_t>::max(); });
  App::EventTrack("Save", std::nullopt);
  App::ExceptionTrack("C", "M", "muted");
  Drain();
  Change([](V& v) { v.MTime = 0; });
  Tracker::AppState::Get().NewRegSucceeded = false;
  App::EventTrack("Save", std::nullopt);
  App::ExceptionTrack("C", "M", "unregistered");
  Drain();
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(ThresholdChecks(), 0);
  EXPECT_TRUE(FeatureNames().empty());
}

// The writer keeps what events need of the client state from one event to the
// next: every change made between two events, and a state loaded in place of
// the first, must reach the later one.
TEST_F(TrackingTest, EachEventSeesTheStateAsItWasChangedBeforeIt) {
  App::EventTrack("Save", std::nullopt);
  Drain();
  Change([](V& v) { v.FeatureWhitelist = {"Open"}; });
  App::EventTrack("Save", std::nullopt);  // no longer listed
  App::EventTrack("Open", std::nullopt);
  Drain();
  Change([](V& v) { v.MTime = std::numeric_limits<std::int64_t>::max(); });
  App::EventTrack("Open", std::nullopt);
  Drain();
  Change([](V& v) {
    v.MTime = 0;
    v.FTFlag = 0;
  });
  App::EventTrack("Open", std::nullopt);
  Drain();
  auto values = Values();
  values.FTFlag = 1;
  values.FeatureWhitelist = {"Close"};
  state = std::make_shared<Tracker::Config::ConfigurationObj>(values);
  Tracker::AppState::Get().SetConfigObj(state);
  App::EventTrack("Open", std::nullopt);
  App::EventTrack("Close", std::nullopt);

  EXPECT_THAT(EventLines(), ElementsAre(Prefix() + "0 :> 0010 :> Save ", Prefix() + "0 :> 0010 :> Open ",
                                        Prefix() + "0 :> 0010 :> Close "));
  EXPECT_THAT(FeatureNames(), ElementsAre("Save", "Open", "Close"));
}

// What an event's texts come to is kept from one event to the next: many
// different events, more than are kept at once, repeated in turn with and
// without a value, each still come out under their own name, and the same
// text with another group is another event.
TEST_F(TrackingTest, ManyDifferentEventsRepeatedEachKeepTheirOwnName) {
  constexpr int kNames = 300;
  std::vector<std::string> whitelist = {"a|b"};
  for (int i = 0; i < kNames; i += 3) {
    whitelist.push_back("E" + std::to_string(i));
    whitelist.push_back("G" + std::to_string(i) + "|T");
  }
  Change([&](V& v) { v.FeatureWhitelist = whitelist; });
  std::vector<std::string> expected;
  std::vector<std::string> names;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) {
      const std::string name = "E" + std::to_string(i);
      if (round == 0) {
        App::EventTrack(name, std::nullopt);
        names.push_back(name);
      } else {
        App::EventTrack(name, i);
      }
      if (i % 3 != 0) continue;
      expected.push_back(round == 0 ? Prefix() + "0 :> 0010 :> " + name + " "
                                    : Prefix() + "0 :> 0014 :> " + name + " :> " + std::to_string(i) + " ");
    }
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) {
      const std::string group = "G" + std::to_string(i);
      App::EventTrack(group, "T", std::nullopt);
      if (round == 0) names.push_back(group + "|T");
      if (i % 3 == 0) expected.push_back(Prefix() + "0 :> 0010 :> " + group + "|T ");
    }
  }
  App::EventTrack("", "b", std::nullopt);
  App::EventTrack("a", "b", std::nullopt);
  App::EventTrack("", "a|b", std::nullopt);
  expected.push_back(Prefix() + "0 :> 0010 :> a|b ");
  names.insert(names.end(), {"b", "a|b", "a_b"});

  EXPECT_EQ(EventLines(), expected);
  EXPECT_EQ(FeatureNames(), names);
}

TEST_F(TrackingTest, WithoutAClientStateTheNotStartedLineIsWritten) {
  Tracker::AppState::Get().SetConfigObj(nullptr);
  App::EventTrack("Save", std::nullopt);
  Drain();
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_THAT(DebugLines()[0], HasSubstr(" :> NA :> Erro: App.Start was not called resulting in Quenwick"));
}

TEST_F(TrackingTest, SessionIdAndHostKindMustAgree) {
  // The fixture begins with a host of a single session, for which passing a session id is an
  // error.
  App::EventTrack("Save", std::nullopt, "A");
  Drain();
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_THAT(DebugLines()[0], HasSubstr(":> Method: App.EventTrack :> Error Message: sessionID can only be passed if "
                                         "multiSessionEnabled has been set to true."));

  // The reverse case: a host with several sessions has to say which one an event belongs to.
  UseSettings(true);
  App::EventTrack("Save", std::nullopt);
  App::SessionStart("A");  // fine: multi-session
  Drain();
  UseSettings(false);
  App::SessionStart("A");
  App::SessionStop("A");
  Drain();
  const auto lines = DebugLines();
  // One line from the first part and three from here. SessionStart under the multi-session
  // settings added none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[1], HasSubstr(":> Error Message: sessionID needs to be passed since multiSessionEnabled has "
                                  "been set to true."));
  EXPECT_THAT(lines[2], HasSubstr(" :> Erro: App.SessionStart was called but MultiSessionEnabled was set to false. "
                                  "This function is only available for applications supporting multiple sessions. "));
  EXPECT_THAT(lines[3], HasSubstr(" :> Erro: App.SessionStop was called but MultiSessionEnabled was set to false."));
}

TEST_F(TrackingTest, MultiSessionLinesCarryTheSessionAndItsElapsedSeconds) {
  UseSettings(true);
  App::SessionStart("A");
  Drain();  // each line's time is taken when it is written
  clock.Advance(std::chrono::seconds(50));
  // The first record began at 14:05:09 and this one at 14:05:59. The events at 14:06:09 therefore
  // show 10 elapsed seconds and not 60.
  App::SessionStart("A");  // replaces the timing record
  Drain();
  clock.Advance(std::chrono::seconds(10));
  App::EventTrack("File", "Open", std::nullopt, "A");
  App::EventTrack("Save", 2.5, "A");
  App::SessionStop("A");
  App::SessionStart("A");  // the stop queued before must not remove the new record
  Drain();
  // Five seconds after the last SessionStart, so the final event shows 5: the new record survived
  // the earlier stop.
  clock.Advance(std::chrono::seconds(5));
  App::EventTrack("Save", std::nullopt, "A");

  // The session start lines (0012) carry the application's own session S1 with 0 seconds and name
  // the new session as their value; the other lines carry the session A itself.
  const auto lines = EventLines();
  const std::string t0 = "2013-06-01T14:05:09 :> S1 :> ";
  EXPECT_THAT(
      lines,
      ElementsAre(t0 + "0 :> 0012 :> A ", "2013-06-01T14:05:59 :> S1 :> 0 :> 0012 :> A ",
                  "2013-06-01T14:06:09 :> A :> 10 :> 0010 :> File|Open   ",
                  "2013-06-01T14:06:09 :> A :> 10 :> 0014 :> Save :> 2.5 ", "2013-06-01T14:06:09 :> A :> 10 :> 0013",
                  "2013-06-01T14:06:09 :> S1 :> 0 :> 0012 :> A ", "2013-06-01T14:06:14 :> A :> 5 :> 0010 :> Save   "));
}

TEST_F(TrackingTest, ExceptionNamesAreCutToFiftyCharactersBeforeEscaping) {
  const std::string className = std::string(49, 'c') + ">" + std::string(10, 'x');  // 60 characters
  App::ExceptionTrack(className, "Run\\Now", std::runtime_error("bad > worse\nnext"));
  EXPECT_THAT(EventLines(), ElementsAre(Prefix() + "0 :> 0008 :> " + std::string(49, 'c') +
                                        "\\> :> Run\\\\Now :> bad \\> worse  next"));
  EXPECT_EQ(ThresholdChecks(), 0);
}

TEST_F(TrackingTest, ResumeShiftsTheSingleSessionByTheTimeSuspended) {
  using Platform::PowerMode;
  const auto start = clock.Now();
  clock.Advance(std::chrono::seconds(100));
  Tracker::Tracking::OnPowerModeChanged(PowerMode::Suspend);
  // The suspend line takes its time when it is written, so it has to be out before the clock moves
  // on.
  Drain();
  clock.Advance(std::chrono::minutes(10));
  Tracker::Tracking::OnPowerModeChanged(PowerMode::Resume);
  Tracker::Tracking::OnPowerModeChanged(PowerMode::Resume);  // no suspend before it: nothing
  Tracker::Tracking::OnPowerModeChanged(PowerMode::StatusChange);
  Drain();
  clock.Advance(std::chrono::seconds(20));
  App::EventTrack("Save", std::nullopt);

  // The session had run 100 seconds at the suspend and still shows 100 at the resume, ten minutes
  // later. Twenty seconds on it shows 120; without the shift it would be 720.
  EXPECT_THAT(EventLines(), ElementsAre("2013-06-01T14:06:49 :> S1 :> 100 :> 0016",
                                        "2013-06-01T14:16:49 :> S1 :> 100 :> 0015", Prefix() + "120 :> 0010 :> Save "));
  auto& app = Tracker::AppState::Get();
  std::lock_guard sessions(app.sessionsLock);
  EXPECT_EQ(app.appSessionInfo->currLogStartTime, start + std::chrono::minutes(10));
  // Clearing the suspend time is what makes the second Resume harmless: there is nothing left to
  // shift by.
  EXPECT_FALSE(app.suspendedTime.has_value());
}

TEST_F(TrackingTest, SuspendAndResumeWriteOneLinePerOpenSessionAndShiftEach) {
  using Platform::PowerMode;
  UseSettings(true);
  const auto start = clock.Now();
  // Added without SessionStart, so that the log holds only the lines of the power events.
  AddSession("A");
  AddSession("B");
  Tracker::Tracking::OnPowerModeChanged(PowerMode::Suspend);
  Drain();
  clock.Advance(std::chrono::minutes(10));
  Tracker::Tracking::OnPowerModeChanged(PowerMode::Resume);

  // With several sessions the codes are 0018 and 0017 instead of the 0016 and 0015 of a single
  // session. The elapsed time stays 0 because the whole pause is taken out.
  EXPECT_THAT(EventLines(),
              ElementsAre("2013-06-01T14:05:09 :> A :> 0 :> 0018", "2013-06-01T14:05:09 :> B :> 0 :> 0018",
                          "2013-06-01T14:15:09 :> A :> 0 :> 0017", "2013-06-01T14:15:09 :> B :> 0 :> 0017"));
  EXPECT_EQ(SessionStart("A"), start + std::chrono::minutes(10));
  EXPECT_EQ(SessionStart("B"), start + std::chrono::minutes(10));
}

TEST_F(TrackingTest, SuspendBeforeTheSessionsExistWritesNothing) {
  auto& app = Tracker::AppState::Get();
  {
    // The block releases the lock before the power events run, since their handling needs the same
    // session records.
    std::lock_guard sessions(app.sessionsLock);
    app.appSessionInfo.reset();
  }
  Tracker::Tracking::OnPowerModeChanged(Platform::PowerMode::Suspend);
  Tracker::Tracking::OnPowerModeChanged(Platform::PowerMode::Resume);
  Drain();
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(TrackingTest, EventTrackNeverWaitsForARunningLoad) {
  // Another thread holds the start mutex, as the loader does for its whole run.
  std::promise<void> held;
  // Two signals order the threads: `held` says that the mutex is taken, `release` lets it go. The
  // lock is taken and released on the loader thread, which has to own it for the whole time.
  std::promise<void> release;
  std::thread loader([&] {
    Platform::NamedMutexLock start(Tracker::Mutexes::FullName(Tracker::Mutexes::kStart));
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // The calls run on a thread of their own so that blocking calls show up as a timeout here.
  auto host = std::async(std::launch::async, [] {
    for (int i = 0; i < 100; ++i) App::EventTrack("Save", std::nullopt);
  });
  const bool returned = host.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Looked up before the release; afterwards the writer may create the file at any moment.
  const bool nothingYet = !std::filesystem::exists(LogPath());
  release.set_value();
  // The thread is joined before the results are judged, because destroying a joinable std::thread
  // ends the process.
  loader.join();
  EXPECT_TRUE(returned) << "EventTrack blocked on the start gate";
  EXPECT_TRUE(nothingYet) << "a line was written while the load ran";
  // The waiting lines are only delayed: all 100 are written once the mutex is free.
  EXPECT_EQ(EventLines().size(), 100u);
}

}  // namespace
}  // namespace Quenwick::Testing
