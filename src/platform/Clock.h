#ifndef QUENWICK_PLATFORM_CLOCK_H
#define QUENWICK_PLATFORM_CLOCK_H

#include <chrono>
#include <cstdint>
#include <string>

namespace Quenwick::Platform {

// Time in 100-nanosecond units, the finest the library's files record.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using Instant = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// The wall clock and the local time zone. Every part of the library reads time
// through Clock::Current(), so that tests can set both.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant Now() const = 0;
  // Offset of local time from UTC at `at`, daylight saving included.
  virtual std::chrono::seconds UtcOffsetAt(Instant at) const = 0;

  static const Clock& Current();
  // Replaces the clock for tests; nullptr restores the system clock.
  static void SetForTesting(const Clock* clock);
};

// The system's clock and time zone.
const Clock& SystemClock();

std::int64_t UnixMilliseconds();
// The earliest date-time, 0001-01-01T00:00:00.
Instant MinDateTime();
// Local wall-clock time of `at` as a UTC-based time point (fields read as local).
Instant ToLocalWallClock(Instant at);
// "2013-06-01T16:05:09": date "T" time to the second, no fraction, no zone.
std::string FormatSortable(Instant wallClock);
std::string SortableLocalNow();
std::string SortableUtcNow();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_CLOCK_H
