// The wall clock and the local time zone on Windows. The offset at an instant
// comes from the zone's rules for that instant's year, so that an instant of
// another year gets that year's daylight-saving dates.
#include <windows.h>

#include <algorithm>

#include "platform/Clock.h"

namespace Quenwick::Platform {
namespace {

// 100-nanosecond units between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr std::int64_t kFileTimeToUnix = 116444736000000000LL;
// Instants outside 1601-01-03 ... 9999-12-31 (the earliest a FILETIME holds
// with a day to spare either side, the last a date text holds) take the
// offset of the nearest end.
constexpr std::int64_t kEarliestSeconds = -11'644'473'600LL + 2 * 86'400;
constexpr std::int64_t kLatestSeconds = 253'402'300'799LL;

std::int64_t FileTimeValue(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

class WindowsClock final : public Clock {
 public:
  Instant Now() const override {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return Instant(Ticks(FileTimeValue(now) - kFileTimeToUnix));
  }

  std::chrono::seconds UtcOffsetAt(Instant at) const override {
    // Whole seconds, within what the system's time conversion takes.
    const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    const std::int64_t utcValue = std::clamp(seconds, kEarliestSeconds, kLatestSeconds) * 10'000'000 + kFileTimeToUnix;
    FILETIME utcFile{static_cast<DWORD>(utcValue & 0xFFFFFFFF), static_cast<DWORD>(utcValue >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    TIME_ZONE_INFORMATION zone{};
    if (!::FileTimeToSystemTime(&utcFile, &utc)) return std::chrono::seconds(0);
    // The current zone's rules for that year (null: the current zone).
    if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return std::chrono::seconds(0);
    if (!::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return std::chrono::seconds(0);
    FILETIME localFile{};
    if (!::SystemTimeToFileTime(&local, &localFile)) return std::chrono::seconds(0);
    return std::chrono::seconds((FileTimeValue(localFile) - utcValue) / 10'000'000);
  }
};

}  // namespace

const Clock& SystemClock() {
  static const WindowsClock* clock = new WindowsClock;
  return *clock;
}

}  // namespace Quenwick::Platform
