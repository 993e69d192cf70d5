#include "support/TestSupport.h"

#include <stdexcept>
#include <thread>

namespace Quenwick::Testing {

FakeClock::FakeClock(Platform::Instant start, std::chrono::seconds utcOffset) : now(start), offset(utcOffset) {
  Platform::Clock::SetForTesting(this);
}

// Unregisters the clock, so that no pointer to a destroyed object stays behind.
FakeClock::~FakeClock() { Platform::Clock::SetForTesting(nullptr); }

Platform::Instant FakeClock::Now() const {
  std::lock_guard lock(guard);
  return now;
}

// One offset holds for all instants; the argument is ignored.
std::chrono::seconds FakeClock::UtcOffsetAt(Platform::Instant) const {
  std::lock_guard lock(guard);
  return offset;
}

void FakeClock::Set(Platform::Instant value) {
  std::lock_guard lock(guard);
  now = value;
}

void FakeClock::Advance(Platform::Ticks by) {
  std::lock_guard lock(guard);
  now += by;
}

void FakeClock::SetOffset(std::chrono::seconds value) {
  std::lock_guard lock(guard);
  offset = value;
}

Platform::Instant UtcInstant(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date = std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
  return Platform::Instant(date.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second));
}

std::vector<std::string> ReadLines(const std::string& path) {
  const std::string text = ReadFileText(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    // "a\r\nb" gives "a" and "b", and "a\r\n" gives just "a", but an empty line in the middle is
    // kept.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a condition that came true during the final sleep or a timeout of zero.
  return condition();
}

}  // namespace Quenwick::Testing
