#include "platform/Clock.h"

#include <atomic>
#include <cstdio>

namespace Quenwick::Platform {
namespace {

std::atomic<const Clock*> testClock{nullptr};

}  // namespace

const Clock& Clock::Current() {
  const Clock* clock = testClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

void Clock::SetForTesting(const Clock* clock) { testClock.store(clock, std::memory_order_release); }

std::int64_t UnixMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(Clock::Current().Now().time_since_epoch()).count();
}

Instant MinDateTime() {
  using namespace std::chrono;
  return Instant(sys_days(year(1) / January / 1).time_since_epoch());
}

Instant ToLocalWallClock(Instant at) { return at + Clock::Current().UtcOffsetAt(at); }

std::string FormatSortable(Instant wallClock) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(wallClock);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

std::string SortableLocalNow() { return FormatSortable(ToLocalWallClock(Clock::Current().Now())); }

std::string SortableUtcNow() { return FormatSortable(Clock::Current().Now()); }

}  // namespace Quenwick::Platform
