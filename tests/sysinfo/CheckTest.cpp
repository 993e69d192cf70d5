// Change detection: when a check produces a record, what it writes to
// qwinfo.xml, what it asks of the client state, and its two locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "FakeMachine.h"
#include "SysInfoTestEnv.h"
#include "api/Mutexes.h"
#include "config/ConfigurationObj.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoFile.h"
#include "sysinfo/SysInfoHooks.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tracker::QWPrivacyMode;
using Tracker::SystemInfo::SysInfo;
using Tracker::SystemInfo::SysInfoHooks;
using Tracker::SystemInfo::SysInfoObj;
namespace Xml = Tracker::SystemInfo::SysInfoXml;

// Fixture for the checks: a settings object of its own, a clock at a fixed time and hooks that
// note what they were called with. The tests read the outcome from four places: the returned
// record, the stored file, the fingerprints and the number of last-check updates.
class CheckTest : public SysInfoTest {
 protected:
  void SetUp() override {
    SysInfoTest::SetUp();
    config = std::make_shared<Tracker::Config::ConfigurationObj>();
    Tracker::AppState::Get().SetConfigObj(config);
    // The hooks do what the client state will: the last-check time becomes now.
    auto& hooks = SysInfoHooks::Get();
    hooks.updateFingerPrint = [this](const SysInfoObj& record) { fingerPrints.push_back(record); };
    // Moving the last check to the fake clock's time matters to tests that check twice, because
    // the second check measures its threshold from here.
    hooks.updateLastSysInfoCheck = [this] {
      ++lastCheckUpdates;
      SetLastCheck(clock.Now());
    };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are cleared before it goes away.
    SysInfoHooks::Get() = {};
    Tracker::AppState::Get().SetConfigObj(nullptr);
    SysInfoTest::TearDown();
  }

  void SetMode(QWPrivacyMode mode) {
    config->Update([mode](Tracker::Config::ConfigurationValues& v) { v.PrivacyMode = mode; });
  }
  void SetLastCheck(Tracker::Config::DateTime at) {
    config->Update([at](Tracker::Config::ConfigurationValues& v) { v.LastSystemInfoCheck = at; });
  }
  std::optional<SysInfoObj> Check() {
    // Stays empty when the check decides that there is nothing to report.
    std::optional<SysInfoObj> slot;
    SysInfo::CheckSystemInformation(slot);
    return slot;
  }
  void StoreFile(const std::string& text) { Platform::WriteFileAtomically(InfoFile(), text); }
  std::optional<std::string> FileText() const { return Platform::ReadWholeFile(InfoFile()); }

  FakeMachine machine;
  FakeClock clock{UtcInstant(2024, 3, 1, 12), std::chrono::hours(1)};
  std::shared_ptr<Tracker::Config::ConfigurationObj> config;
  std::vector<SysInfoObj> fingerPrints;
  int lastCheckUpdates = 0;
};

// Off and Low are expected to behave alike, so each test of this class runs once for both.
class OffAndLowTest : public CheckTest, public ::testing::WithParamInterface<QWPrivacyMode> {};

TEST_P(OffAndLowTest, WithoutFileCollectsAtOnceWithoutFingerprint) {
  SetMode(GetParam());
  // One minute is far below the threshold, so the missing file alone must cause the collection.
  // With no earlier record stored, no fingerprint update is expected.
  SetLastCheck(clock.Now() - 1min);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::GetSystemInformation());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(lastCheckUpdates, 1);
  EXPECT_THAT(fingerPrints, IsEmpty());
}

TEST_P(OffAndLowTest, ThresholdIsStrictlyGreater) {
  SetMode(GetParam());
  StoreFile(Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  SetLastCheck(clock.Now() - 24h);

  EXPECT_FALSE(Check().has_value()) << "exactly 24 hours do not pass a 24-hour threshold";
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  EXPECT_EQ(lastCheckUpdates, 0);

  // One second more makes 24 h + 1 s, which passes. This time a file was already there, so the
  // fingerprint hook is called as well, unlike in the test above.
  clock.Advance(1s);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->CPU, SysInfo::GetSystemInformation().CPU);
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_THAT(fingerPrints, ElementsAre(*slot));
  EXPECT_EQ(lastCheckUpdates, 1);

  // The hook set the last check to the current fake time, so the elapsed time is now zero.
  EXPECT_FALSE(Check().has_value()) << "the check before reset the last-check time";
  EXPECT_EQ(lastCheckUpdates, 1);
}

// The comparison never finds two records equal, so an unchanged machine is
// still described once per threshold period.
TEST_P(OffAndLowTest, UnchangedMachineIsSentEveryPeriod) {
  SetMode(GetParam());
  SetLastCheck(std::nullopt);  // never checked
  ASSERT_TRUE(Check().has_value());
  for (int period = 0; period < 2; ++period) {
    // The first check found no file and sent no fingerprint. The two rounds here send one each,
    // hence two fingerprints but three last-check updates at the end.
    clock.Advance(24h + 1s);
    const auto slot = Check();
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(SysInfo::GetSystemInformation() == *slot);
  }
  EXPECT_EQ(fingerPrints.size(), 2u);
  EXPECT_EQ(lastCheckUpdates, 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, OffAndLowTest, ::testing::Values(QWPrivacyMode::Off, QWPrivacyMode::Low));

TEST_F(CheckTest, CorruptFileIsReplacedWhenTheThresholdHasPassed) {
  SetMode(QWPrivacyMode::Off);
  // Cut off in the middle, so reading it fails and is logged once. The file still counts as
  // present: the check goes on, replaces it and calls the fingerprint hook.
  StoreFile("<SysInfoObj><CoreCount>");
  SetLastCheck(clock.Now() - 25h);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_THAT(LoggedLabels(), ElementsAre("DeserializeObject"));
  EXPECT_EQ(fingerPrints.size(), 1u);
}

TEST_F(CheckTest, HighModeWritesTheEmptyRecordOnlyAfterTheThreshold) {
  SetMode(QWPrivacyMode::High);
  SetLastCheck(clock.Now() - 1h);
  EXPECT_FALSE(Check().has_value());
  EXPECT_FALSE(Platform::FileExists(InfoFile())) << "no file and no threshold: nothing happens";
  EXPECT_EQ(lastCheckUpdates, 0);

  // The last check was 1 h before the start, so this makes 24 h + 1 s. Unlike Off and Low, High
  // waits for the threshold even when there is no file.
  clock.Advance(23h + 1s);
  auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));

  // With a file present it is the same.
  StoreFile(Xml::ToFileText(SysInfo::GetSystemInformation()));
  clock.Advance(24h + 1s);
  slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(lastCheckUpdates, 2);
  EXPECT_THAT(fingerPrints, IsEmpty());
}

TEST_F(CheckTest, PrivacyModeChangeRewritesTheFileAndSendsNothing) {
  // Far past the threshold, to show that a mode change is handled on its own: both calls write the
  // file and reset the last check, yet neither touches the fingerprint.
  SetLastCheck(clock.Now() - 100h);
  SysInfo::UpdateSysInfoOnPrivacyModeChange(false);
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  SysInfo::UpdateSysInfoOnPrivacyModeChange(true);
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::GetSystemInformation()));
  EXPECT_EQ(lastCheckUpdates, 2);
  EXPECT_THAT(fingerPrints, IsEmpty());

  // Switching from High to Off: the next record goes out a whole period later.
  SetMode(QWPrivacyMode::Off);
  // The elapsed time is zero because the mode change has just reset the last check, not the 100
  // hours set at the start.
  EXPECT_FALSE(Check().has_value());
  clock.Advance(24h + 1s);
  EXPECT_TRUE(Check().has_value());
}

TEST_F(CheckTest, BackgroundWriteLeavesTheLastCheckAlone) {
  // This is the plain file write beneath a check, so neither the threshold nor the hooks come into
  // play.
  SysInfo::SerializeSysinfoObj(SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  EXPECT_EQ(lastCheckUpdates, 0);
}

TEST_F(CheckTest, ComparisonNeverFindsRecordsEqual) {
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_FALSE(SysInfo::CompareSysInfo(record)) << "no stored record";
  EXPECT_THAT(LoggedLabels(), ElementsAre("DeserializeObject"));
  StoreFile(Xml::ToFileText(record));
  EXPECT_FALSE(SysInfo::CompareSysInfo(record)) << "the runtime versions never count as equal";
  // Still the one entry from the missing file: the second comparison read its file without trouble
  // and said false all the same.
  EXPECT_EQ(LoggedLabels().size(), 1u);
}

TEST_F(CheckTest, FileReadAndWriteFailuresAreLogged) {
  using Tracker::SystemInfo::ReadSysInfoFile;
  using Tracker::SystemInfo::WriteSysInfoFile;
  EXPECT_FALSE(ReadSysInfoFile(folder.File("missing.xml")).has_value());
  // The parent folder does not exist, so the write fails. Both functions report failure through
  // the log and an empty result instead of throwing.
  WriteSysInfoFile(folder.File("no-such-folder/qwinfo.xml"), SysInfoObj{});
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], ::testing::StartsWith("DeserializeObject :> Error Message: Could not find file"));
  EXPECT_THAT(logged[1], ::testing::StartsWith("SerializeObject :> Error Message: "));

  WriteSysInfoFile(InfoFile(), SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(ReadSysInfoFile(InfoFile()), SysInfo::PopulateEmptyInfo());
}

// A whole check runs under the process-wide lock; the named mutex is held only
// around the single file accesses and is free again when the client state is
// asked to update itself.
TEST_F(CheckTest, ProcessLockSpansTheCheckNamedMutexOnlyTheFileAccess) {
  SetMode(QWPrivacyMode::Off);
  StoreFile(Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  SetLastCheck(clock.Now() - 25h);
  const std::string mutexName = Tracker::Mutexes::FullName(Tracker::Mutexes::kSysInfo);

  std::vector<bool> processLockFree;
  std::vector<bool> namedMutexFree;
  // Asks from another thread, since a try on the thread that already holds the lock would prove
  // nothing. The get below makes the hook wait for the answer, so the locks are seen exactly as
  // they are while the hook runs.
  const auto probe = [&] {
    auto other = std::async(std::launch::async, [&] {
      const bool lockFree = SysInfo::FileLock().try_lock();
      if (lockFree) SysInfo::FileLock().unlock();
      // The time limit turns a mutex that is still held into a false result instead of a test that
      // hangs.
      Platform::NamedMutexLock named(mutexName, 5s);
      return std::make_pair(lockFree, named.Owns());
    });
    const auto [lockFree, namedOwned] = other.get();
    processLockFree.push_back(lockFree);
    namedMutexFree.push_back(namedOwned);
  };
  auto& hooks = SysInfoHooks::Get();
  // These replace the fixture's hooks, so its counters stay at zero here. A check with a stored
  // file calls both, which gives two entries in each list.
  hooks.updateFingerPrint = [&](const SysInfoObj&) { probe(); };
  hooks.updateLastSysInfoCheck = [&] { probe(); };

  ASSERT_TRUE(Check().has_value());
  EXPECT_THAT(processLockFree, ElementsAre(false, false));
  EXPECT_THAT(namedMutexFree, ElementsAre(true, true));
}

TEST_F(CheckTest, FileAccessWaitsForTheNamedMutex) {
  const std::string mutexName = Tracker::Mutexes::FullName(Tracker::Mutexes::kSysInfo);
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    Platform::NamedMutexLock lock(mutexName);
    held.set_value();
    release.get_future().wait();
  });
  // Waits until the holder really has the mutex; otherwise the writer could get there first and
  // the test would prove nothing.
  held.get_future().wait();

  std::atomic<bool> written{false};
  std::thread writer([&] {
    SysInfo::SerializeSysinfoObj(SysInfo::PopulateEmptyInfo());
    written = true;
  });
  // Time for a write that ignores the mutex to show itself. On a slow machine the pause may miss
  // such a write, but it cannot fail a correct one.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(written.load()) << "the write went ahead while another holder had the mutex";
  EXPECT_FALSE(Platform::FileExists(InfoFile()));
  release.set_value();
  holder.join();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(Platform::FileExists(InfoFile()));
}

TEST_F(CheckTest, ACheckWaitsForACheckInProgress) {
  SetMode(QWPrivacyMode::Off);
  // The test itself holds the process-wide lock in place of a running check. In Off mode with no
  // file a check writes at once, so only the lock can hold this one back.
  std::unique_lock lock(SysInfo::FileLock());
  std::atomic<bool> done{false};
  std::thread checker([&] {
    Check();
    done = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(Platform::FileExists(InfoFile()));
  // Must come before the join, as the checker cannot end while the lock is held.
  lock.unlock();
  checker.join();
  EXPECT_TRUE(Platform::FileExists(InfoFile()));
}

}  // namespace
}  // namespace Quenwick::Testing
