#include "platform/Clock.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace Quenwick::Platform {
namespace {

std::atomic<const Clock*> testClock{nullptr};

}  // namespace

const Clock& Clock::Current() {
  const Clock* clock = testClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

// Only the pointer is stored, so the clock must outlive its use; the release pairs with the
// acquire in Current, so readers see a fully built object.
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
  // Every event line starts with this text: written digit by digit, not
  // through a formatted print.
  std::string text = "0000-00-00T00:00:00";
  const auto put = [&text](std::size_t at, std::size_t width, long long value) {
    for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(5, 2, static_cast<unsigned>(ymd.month()));
  put(8, 2, static_cast<unsigned>(ymd.day()));
  put(11, 2, hms.hours().count());
  put(14, 2, hms.minutes().count());
  put(17, 2, hms.seconds().count());
  const int year = static_cast<int>(ymd.year());
  if (year >= 0 && year <= 9999) {
    put(0, 4, year);
    return text;
  }
  // A year of other than four digits keeps its own width.
  char yearText[16];
  std::snprintf(yearText, sizeof yearText, "%04d", year);
  return yearText + text.substr(4);
}

std::string SortableLocalNow() { return FormatSortable(ToLocalWallClock(Clock::Current().Now())); }

std::string SortableUtcNow() { return FormatSortable(Clock::Current().Now()); }

}  // namespace Quenwick::Platform
