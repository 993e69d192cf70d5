// Saving and reading the client state, its clocks and its key pair.
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/StateFileFixture.h"
#include "core/AppState.h"
#include "core/Common.h"
#include "platform/Base64.h"

namespace Quenwick::Tracker::Config {
namespace {

using Testing::UtcInstant;

// Runs the configuration functions against a real state file in a fresh temporary folder, under a
// fixed clock. Values go from a record through SaveConfig into the file and come back through
// ReadConfigFile or as raw text, so memory and disk are both checked. Functions that take no
// record work on the state held by AppState, so a test that uses them must load one first. The
// fixture's DataFolder unloads it again when the test ends.
class ConfigurationTest : public Testing::StateFileTest {
 protected:
  // The returned pointer and AppState share one object, so what the configuration functions write
  // to the loaded state shows up in the caller's next Snapshot.
  std::shared_ptr<ConfigurationObj> LoadedState() {
    auto config = std::make_shared<ConfigurationObj>();
    AppState::Get().SetConfigObj(config);
    return config;
  }
  // Counts whatever lies directly in the folder, so a diagnostic log would raise the number just
  // as a leftover temporary file would.
  std::size_t FilesInFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++count;
    return count;
  }
};

// A thread's kept copy is taken again after every change, by Update or by a
// setter, and for another state even when that one has seen as many changes.
TEST(CachedValues, TakenAgainAfterEachChangeAndForAnotherState) {
  CachedValues<std::int32_t> cached;
  const auto ftFlag = [](const ConfigurationValues& v) { return v.FTFlag; };
  ConfigurationObj first;
  EXPECT_EQ(cached.Get(first, ftFlag), 1);
  first.Update([](ConfigurationValues& v) { v.FTFlag = 0; });
  EXPECT_EQ(cached.Get(first, ftFlag), 0);
  const std::uint64_t seen = first.Changes();

  const auto threshold = [](const ConfigurationValues& v) { return v.SyncTimeThreshold; };
  CachedValues<std::int32_t> cachedThreshold;
  EXPECT_EQ(cachedThreshold.Get(first, threshold), 30);
  first.SetSyncTimeThreshold(45);
  EXPECT_EQ(cachedThreshold.Get(first, threshold), 45);

  ConfigurationValues values;
  values.FTFlag = 7;
  ConfigurationObj second(values);
  while (second.Changes() < seen) second.Update([](ConfigurationValues&) {});
  ASSERT_EQ(second.Changes(), seen);
  EXPECT_EQ(cached.Get(second, ftFlag), 7);
}

TEST_F(ConfigurationTest, SavingReplacesTheWholeFileAndLeavesNothingBesideIt) {
  EXPECT_FALSE(Configuration::ReadConfigFile());  // no file: a new installation, no line
  EXPECT_EQ(folder.DebugLog(), "");

  ConfigurationObj record;
  record.Update([](ConfigurationValues& v) {
    // The first record is made much longer than the second: a save that wrote over the old bytes
    // without cutting the file would leave a tail behind.
    v.ClientID = std::string(4000, 'x');
    v.FeatureWhitelist.assign(200, "a long feature name");
  });
  Configuration::SaveConfig(record);
  record.Update([](ConfigurationValues& v) {
    v.ClientID = "short";
    v.FeatureWhitelist.clear();
  });
  Configuration::SaveConfig(record);
  const auto back = Configuration::ReadConfigFile();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Snapshot().ClientID, "short");
  EXPECT_TRUE(back->Snapshot().FeatureWhitelist.empty());
  // The closing tag is 19 characters long and must be the very end of the text, with nothing of
  // the longer first save after it.
  EXPECT_EQ(ConfigFileText().substr(ConfigFileText().size() - 19), "</ConfigurationObj>");
  EXPECT_EQ(FilesInFolder(), 1u);  // qwconfig.xml alone: no temporary file left
}

TEST_F(ConfigurationTest, ClocksAreStampedInTheLoadedStateAndSaved) {
  const auto config = LoadedState();
  // Pairs each update function with the member it stamps and the XML element that holds it, so a
  // function that stamps its neighbour's clock fails under its own name.
  const struct {
    void (*update)();
    DateTime ConfigurationValues::*clock;
    const char* element;
  } clocks[] = {
      {Configuration::UpdateLastCallHome, &ConfigurationValues::LastSync, "LastSync"},
      {Configuration::UpdateLastSysInfoCheck, &ConfigurationValues::LastSystemInfoCheck, "LastSystemInfoCheck"},
      {Configuration::UpdateLastMessageCheck, &ConfigurationValues::LastMessageCheck, "LastMessageCheck"},
      {Configuration::UpdateLastVersionCheck, &ConfigurationValues::LastVerCheck, "LastVerCheck"},
  };
  for (const auto& c : clocks) {
    const Platform::Instant now = UtcInstant(2014, 1, 2, 3, 4, 5);
    clock.Set(now);
    c.update();
    EXPECT_EQ(config->Snapshot().*c.clock, now) << c.element;
    // The file holds local time with its offset: 03:04:05 UTC in the fixture's +02:00 zone becomes
    // 05:04:05+02:00.
    EXPECT_EQ(ElementText(ConfigFileText(), c.element), "2014-01-02T05:04:05+02:00");
    clock.Set(Noon());
  }
  // Without a loaded state there is nothing to stamp, and nothing breaks.
  AppState::Get().SetConfigObj(nullptr);
  Configuration::UpdateLastCallHome();
}

TEST_F(ConfigurationTest, UpdateThresholdFromFileTakesOnlyLastSync) {
  ConfigurationObj other;
  // All three values differ from those of the state loaded below, so any that crosses over besides
  // LastSync is noticed.
  other.Update([](ConfigurationValues& v) {
    v.LastSync = UtcInstant(2013, 6, 1, 10, 0, 0);
    v.SEQ = 99;
    v.LastVerCheck = UtcInstant(2013, 6, 1, 11, 0, 0);
  });
  Configuration::SaveConfig(other);  // another process's sync

  const auto config = LoadedState();
  config->Update([](ConfigurationValues& v) { v.SEQ = 1; });
  Configuration::UpdateThresholdFromFile();
  const ConfigurationValues v = config->Snapshot();
  EXPECT_EQ(v.LastSync, UtcInstant(2013, 6, 1, 10, 0, 0));
  EXPECT_EQ(v.SEQ, 1);
  EXPECT_EQ(v.LastVerCheck, std::nullopt);

  // An unreadable file leaves the state alone.
  WriteConfigFile("<ConfigurationObj><LastSync>never</LastSync></ConfigurationObj>");
  Configuration::UpdateThresholdFromFile();
  EXPECT_EQ(config->Snapshot().LastSync, UtcInstant(2013, 6, 1, 10, 0, 0));
}

// The file is parsed again only when its stamp (identity, size, modification
// time) changed; otherwise the LastSync of the last read stands.
TEST_F(ConfigurationTest, UpdateThresholdFromFileReadsAgainOnlyWhenTheFileChanged) {
  namespace fs = std::filesystem;
  const auto textWith = [&](int hour) {
    ConfigurationObj record;
    record.Update([&](ConfigurationValues& v) { v.LastSync = UtcInstant(2013, 6, 1, hour, 0, 0); });
    Configuration::SaveConfig(record);
    return ConfigFileText();
  };
  const std::string later = textWith(11);
  const std::string earlier = textWith(10);  // the file now holds 10:00
  ASSERT_EQ(earlier.size(), later.size());
  const std::string path = folder.ConfigFile();
  const auto config = LoadedState();
  Configuration::UpdateThresholdFromFile();
  ASSERT_EQ(config->Snapshot().LastSync, UtcInstant(2013, 6, 1, 10, 0, 0));

  const auto inPlace = [&](const std::string& text) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  struct Case {
    const char* change;
    std::function<void(const std::string&)> write;
    bool keepTime;
    int expectedHour;
  } cases[] = {
      {"rewritten in place, same size and time: not read", inPlace, true, 10},
      {"rewritten in place at another time", inPlace, false, 11},
      {"replaced by a rename, same size and time", [&](const std::string& t) { WriteConfigFile(t); }, true, 11},
  };
  for (const Case& c : cases) {
    WriteConfigFile(earlier);
    // A whole second, which every file system and time interface keeps as it
    // is (Windows' C runtime sets file times in seconds).
    const auto time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path));
    fs::last_write_time(path, time);
    Configuration::UpdateThresholdFromFile();
    ASSERT_EQ(config->Snapshot().LastSync, UtcInstant(2013, 6, 1, 10, 0, 0)) << c.change;
    c.write(later);
    fs::last_write_time(path, c.keepTime ? time : time + std::chrono::seconds(2));
    Configuration::UpdateThresholdFromFile();
    EXPECT_EQ(config->Snapshot().LastSync, UtcInstant(2013, 6, 1, c.expectedHour, 0, 0)) << c.change;
  }
}

TEST_F(ConfigurationTest, ElapsedTimeOnTheLocalWallClock) {
  // The clock stands at Noon, so its fraction of a second cancels out: exactly 90 seconds, 90 / 60
  // = 1.5 minutes, 90 / 3600 = 0.025 hours.
  const DateTime ninetySecondsAgo = Noon() - std::chrono::seconds(90);
  EXPECT_DOUBLE_EQ(Configuration::ElapsedSecondsSince(ninetySecondsAgo), 90.0);
  EXPECT_DOUBLE_EQ(Configuration::ElapsedMinutesSince(ninetySecondsAgo), 1.5);
  EXPECT_DOUBLE_EQ(Configuration::ElapsedHoursSince(ninetySecondsAgo), 0.025);
  // Never set: 0001-01-01 on the wall clock, so every threshold has passed.
  EXPECT_GT(Configuration::ElapsedHoursSince(std::nullopt), 2012.0 * 365 * 24);
  // A clock stamped in the future (the wall clock was put back) is negative.
  EXPECT_LT(Configuration::ElapsedMinutesSince(Noon() + std::chrono::minutes(5)), 0.0);
}

TEST_F(ConfigurationTest, CreateKeyPairFillsTheKeyMembersWithAWorkingPair) {
  const auto config = LoadedState();
  Configuration::CreateKeyPair(*config);
  const ConfigurationValues v = config->Snapshot();
  ASSERT_TRUE(v.PRKModulus && v.PRKExponent && v.PRKp && v.PRKq && v.PRKdP && v.PRKdQ && v.PRKqInv);
  EXPECT_EQ(v.PUK, v.PRKModulus);
  EXPECT_EQ(v.CleanPUK, v.PRKModulus);
  EXPECT_EQ(v.PRKModulus->size(), 172u);
  const std::string signature = Common::CreateSignature("text");
  EXPECT_TRUE(Common::VerifySignature(signature, "text", *v.PUK));

  // The pair survives the file.
  Configuration::SaveConfig(*config);
  AppState::Get().SetConfigObj(Configuration::ReadConfigFile());
  EXPECT_EQ(Common::CreateSignature("text"), signature);

  // A second pair is a new one.
  Configuration::CreateKeyPair(*config);
  EXPECT_NE(config->Snapshot().PUK, v.PUK);
}

}  // namespace
}  // namespace Quenwick::Tracker::Config
