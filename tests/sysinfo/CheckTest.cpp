// Change detection: when a check produces a record, what it writes to
// qwinfo.xml, what it changes in the client state, and its two locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <ostream>
#include <thread>

#include "FakeMachine.h"
#include "SysInfoTestEnv.h"
#include "config/Configuration.h"
#include "core/ConfigurationObj.h"
#include "core/Mutexes.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "sysinfo/FingerPrint.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoFile.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Tracker {

// Parameters print as the mode's name. In the mode's own namespace, outside any
// unnamed one, so that googletest finds it by argument-dependent lookup.
static void PrintTo(QWPrivacyMode mode, std::ostream* os) {
  switch (mode) {
    case QWPrivacyMode::Off:
      *os << "Off";
      return;
    case QWPrivacyMode::Low:
      *os << "Low";
      return;
    case QWPrivacyMode::High:
      *os << "High";
      return;
  }
  *os << "QWPrivacyMode(" << static_cast<std::int32_t>(mode) << ")";
}

}  // namespace Quenwick::Tracker

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Tracker::QWPrivacyMode;
using Tracker::SystemInfo::SysInfo;
using Tracker::SystemInfo::SysInfoObj;
namespace Xml = Tracker::SystemInfo::SysInfoXml;

class CheckTest : public SysInfoTest {
 protected:
  void SetUp() override {
    SysInfoTest::SetUp();
    config = std::make_shared<Tracker::Config::ConfigurationObj>();
    Tracker::AppState::Get().SetConfigObj(config);
  }

  void SetMode(QWPrivacyMode mode) {
    config->Update([mode](Tracker::Config::ConfigurationValues& v) { v.PrivacyMode = mode; });
  }
  void SetLastCheck(Tracker::Config::DateTime at) {
    config->Update([at](Tracker::Config::ConfigurationValues& v) { v.LastSystemInfoCheck = at; });
  }
  std::optional<SysInfoObj> Check() {
    std::optional<SysInfoObj> slot;
    SysInfo::CheckSystemInformation(slot);
    return slot;
  }
  void StoreFile(const std::string& text) { Platform::WriteFileAtomically(InfoFile(), text); }
  std::optional<std::string> FileText() const { return Platform::ReadWholeFile(InfoFile()); }
  // What the checks changed in the client state: the last-check clock and the
  // fingerprint (absent until a check recomputes it).
  Tracker::Config::DateTime LastCheck() const { return config->Snapshot().LastSystemInfoCheck; }
  std::optional<std::string> FingerPrint() const { return config->Snapshot().FingerPrint; }
  static std::string FingerPrintOf(const SysInfoObj& record) { return Tracker::SystemInfo::GetFingerPrint(record); }

  FakeMachine machine;
  FakeClock clock{UtcInstant(2024, 3, 1, 12), std::chrono::hours(1)};
  std::shared_ptr<Tracker::Config::ConfigurationObj> config;
};

// Off and Low are expected to behave alike, so each test of this class runs once for both.
class OffAndLowTest : public CheckTest, public ::testing::WithParamInterface<QWPrivacyMode> {};

TEST_P(OffAndLowTest, WithoutFileCollectsAtOnceWithoutFingerprint) {
  SetMode(GetParam());
  SetLastCheck(clock.Now() - 1min);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::GetSystemInformation());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(LastCheck(), clock.Now());
  EXPECT_EQ(FingerPrint(), std::nullopt);
  // Both are saved with the client state.
  const auto saved = Tracker::Config::Configuration::ReadConfigFile();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Snapshot().LastSystemInfoCheck, clock.Now());
}

TEST_P(OffAndLowTest, ThresholdIsStrictlyGreater) {
  SetMode(GetParam());
  StoreFile(Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  SetLastCheck(clock.Now() - 24h);

  const auto dayBefore = clock.Now() - 24h;
  EXPECT_FALSE(Check().has_value()) << "exactly 24 hours do not pass a 24-hour threshold";
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  EXPECT_EQ(LastCheck(), dayBefore);

  clock.Advance(1s);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->CPU, SysInfo::GetSystemInformation().CPU);
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(FingerPrint(), FingerPrintOf(*slot));
  EXPECT_EQ(LastCheck(), clock.Now());

  const auto checkedAt = clock.Now();
  clock.Advance(1min);
  EXPECT_FALSE(Check().has_value()) << "the check before reset the last-check time";
  EXPECT_EQ(LastCheck(), checkedAt);
}

// The comparison never finds two records equal, so an unchanged machine is
// still described once per threshold period.
TEST_P(OffAndLowTest, UnchangedMachineIsSentEveryPeriod) {
  SetMode(GetParam());
  SetLastCheck(std::nullopt);  // never checked
  ASSERT_TRUE(Check().has_value());
  for (int period = 0; period < 2; ++period) {
    clock.Advance(24h + 1s);
    config->Update([](Tracker::Config::ConfigurationValues& v) { v.FingerPrint.reset(); });
    const auto slot = Check();
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(SysInfo::GetSystemInformation() == *slot);
    EXPECT_EQ(FingerPrint(), FingerPrintOf(*slot)) << "recomputed in period " << period;
    EXPECT_EQ(LastCheck(), clock.Now());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OffAndLowTest, ::testing::Values(QWPrivacyMode::Off, QWPrivacyMode::Low));

TEST_F(CheckTest, CorruptFileIsReplacedWhenTheThresholdHasPassed) {
  SetMode(QWPrivacyMode::Off);
  StoreFile("<SysInfoObj><CoreCount>");
  SetLastCheck(clock.Now() - 25h);
  const auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_THAT(LoggedLabels(), ElementsAre("DeserializeObject"));
  EXPECT_EQ(FingerPrint(), FingerPrintOf(*slot));
}

TEST_F(CheckTest, HighModeWritesTheEmptyRecordOnlyAfterTheThreshold) {
  SetMode(QWPrivacyMode::High);
  SetLastCheck(clock.Now() - 1h);
  EXPECT_FALSE(Check().has_value());
  EXPECT_FALSE(Platform::FileExists(InfoFile())) << "no file and no threshold: nothing happens";
  EXPECT_EQ(LastCheck(), clock.Now() - 1h);

  clock.Advance(23h + 1s);
  auto slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(LastCheck(), clock.Now());

  // With a file present it is the same.
  StoreFile(Xml::ToFileText(SysInfo::GetSystemInformation()));
  clock.Advance(24h + 1s);
  slot = Check();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(*slot));
  EXPECT_EQ(LastCheck(), clock.Now());
  EXPECT_EQ(FingerPrint(), std::nullopt) << "an empty record never changes the fingerprint";
}

TEST_F(CheckTest, PrivacyModeChangeRewritesTheFileAndSendsNothing) {
  SetLastCheck(clock.Now() - 100h);
  SysInfo::UpdateSysInfoOnPrivacyModeChange(false);
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  EXPECT_EQ(LastCheck(), clock.Now());
  clock.Advance(1min);
  SysInfo::UpdateSysInfoOnPrivacyModeChange(true);
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::GetSystemInformation()));
  EXPECT_EQ(LastCheck(), clock.Now());
  EXPECT_EQ(FingerPrint(), std::nullopt);

  // Switching from High to Off: the next record goes out a whole period later.
  SetMode(QWPrivacyMode::Off);
  EXPECT_FALSE(Check().has_value());
  clock.Advance(24h + 1s);
  EXPECT_TRUE(Check().has_value());
}

TEST_F(CheckTest, BackgroundWriteLeavesTheLastCheckAlone) {
  SetLastCheck(clock.Now() - 1h);
  SysInfo::SerializeSysinfoObj(SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(FileText(), Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  EXPECT_EQ(LastCheck(), clock.Now() - 1h);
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
// around the single file accesses: it is free while the machine is described
// between them.
TEST_F(CheckTest, ProcessLockSpansTheCheckNamedMutexOnlyTheFileAccess) {
  SetMode(QWPrivacyMode::Off);
  StoreFile(Xml::ToFileText(SysInfo::PopulateEmptyInfo()));
  SetLastCheck(clock.Now() - 25h);
  const std::string mutexName = Tracker::Mutexes::FullName(Tracker::Mutexes::kSysInfo);

  std::vector<bool> processLockFree;
  std::vector<bool> namedMutexFree;
  const auto probe = [&] {
    auto other = std::async(std::launch::async, [&] {
      const bool lockFree = SysInfo::FileLock().try_lock();
      if (lockFree) SysInfo::FileLock().unlock();
      Platform::NamedMutexLock named(mutexName, 5s);
      return std::make_pair(lockFree, named.Owns());
    });
    const auto [lockFree, namedOwned] = other.get();
    processLockFree.push_back(lockFree);
    namedMutexFree.push_back(namedOwned);
  };
  machine.beforeQuery = [&](const std::string& query) {
    if (query == "NetworkInterfaces" || query == "Monitors") probe();
  };

  ASSERT_TRUE(Check().has_value());
  machine.beforeQuery = nullptr;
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
  held.get_future().wait();

  std::atomic<bool> started{false};
  std::atomic<bool> written{false};
  std::thread writer([&] {
    started = true;
    SysInfo::SerializeSysinfoObj(SysInfo::PopulateEmptyInfo());
    written = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return started.load(); }, 10s));
  // A write that went ahead would be done well within the wait; one that waits
  // gives no sign of it, so the write's absence is watched for a short while.
  std::this_thread::sleep_for(50ms);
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
  std::unique_lock lock(SysInfo::FileLock());
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread checker([&] {
    started = true;
    Check();
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return started.load(); }, 10s));
  // A check that went ahead would be done well within the wait; one that waits
  // gives no sign of it, so the check's absence is watched for a short while.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(Platform::FileExists(InfoFile()));
  lock.unlock();
  checker.join();
  EXPECT_TRUE(Platform::FileExists(InfoFile()));
}

}  // namespace
}  // namespace Quenwick::Testing
