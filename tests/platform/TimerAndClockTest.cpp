#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Guid.h"
#include "platform/PeriodicTimer.h"
#include "support/TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;

TEST(PeriodicTimer, TicksFirstThenPeriodicallyUntilStopped) {
  std::atomic<int> ticks{0};
  PeriodicTimer timer([&] { ++ticks; }, 10ms, 10ms);
  ASSERT_TRUE(Testing::WaitUntil([&] { return ticks >= 3; }, 10s));
  timer.Stop();
  // A tick already under way may still finish; nothing shows whether one is,
  // nor that the timer's thread has seen the stop, so both waits are timed:
  // the second watches five periods for a tick that must not come.
  std::this_thread::sleep_for(30ms);
  const int stopped = ticks;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, stopped);
}

TEST(PeriodicTimer, CanBeDestroyedFromInsideItsOwnTick) {
  std::atomic<PeriodicTimer*> self{nullptr};
  std::atomic<int> ticks{0};
  self = new PeriodicTimer(
      [&] {
        while (self.load() == nullptr) std::this_thread::yield();
        delete self.exchange(nullptr);
        ++ticks;  // last: the test may end as soon as it sees this
      },
      1ms, 1ms);
  ASSERT_TRUE(Testing::WaitUntil([&] { return ticks > 0; }, 10s));
  // A tick that must not come: watched for twenty periods.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 1) << "no tick after the timer was destroyed";
}

TEST(PeriodicTimer, HeldTicksPassUncalledUntilReleased) {
  std::atomic<int> ticks{0};
  PeriodicTimer::HoldTicksForTesting(true);
  PeriodicTimer timer([&] { ++ticks; }, 1ms, 1ms);
  // A held tick passes without a sign: the ticks that must not be called are
  // watched for twenty periods.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 0);
  PeriodicTimer::HoldTicksForTesting(false);
  EXPECT_TRUE(Testing::WaitUntil([&] { return ticks > 0; }, 10s));
}

TEST(Clock, SortableTextsAndTheTestSeam) {
  Testing::FakeClock clock(Testing::UtcInstant(2013, 6, 1, 14, 5, 9) + Ticks(1234567), 2h);
  EXPECT_EQ(SortableUtcNow(), "2013-06-01T14:05:09");
  EXPECT_EQ(SortableLocalNow(), "2013-06-01T16:05:09");
  EXPECT_EQ(UnixMilliseconds(), 1370095509123);
  EXPECT_EQ(FormatSortable(Testing::UtcInstant(1, 1, 1)), "0001-01-01T00:00:00");
  EXPECT_EQ(FormatSortable(Testing::UtcInstant(9999, 12, 31, 23, 59, 59)), "9999-12-31T23:59:59");
  EXPECT_EQ(FormatSortable(Testing::UtcInstant(2026, 2, 3, 4, 5, 6)), "2026-02-03T04:05:06");
  EXPECT_EQ(FormatSortable(Testing::UtcInstant(12026, 2, 3, 4, 5, 6)), "12026-02-03T04:05:06");
}

TEST(Clock, SystemClockOffsetMatchesTheLocalZone) {
  const Clock& system = SystemClock();
  const auto offset = system.UtcOffsetAt(system.Now());
  EXPECT_LE(std::chrono::abs(offset), 14h);
}

TEST(Guid, IsLowerCaseHexInGroupsAndFresh) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const auto a = NewGuidText();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, NewGuidText());
}

}  // namespace
}  // namespace Quenwick::Platform
