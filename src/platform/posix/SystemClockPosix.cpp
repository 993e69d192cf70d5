/*
 * Supplies wall-clock time and the local UTC offset from the C library through one shared Clock.
 */
#include <time.h>

#include "platform/Clock.h"

namespace Quenwick::Platform {
namespace {

class PosixClock final : public Clock {
 public:
  Instant Now() const override {
    return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
  }
  std::chrono::seconds UtcOffsetAt(Instant at) const override {
    // Flooring puts instants before 1970 in the right second: -0.5 s becomes -1, where truncation
    // would give 0.
    const time_t t = static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count());
    struct tm local{};
    if (::localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
  }
};

}  // namespace

const Clock& SystemClock() {
  static const PosixClock* clock = new PosixClock;
  return *clock;
}

}  // namespace Quenwick::Platform
