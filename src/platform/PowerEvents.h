#ifndef QUENWICK_PLATFORM_POWER_EVENTS_H
#define QUENWICK_PLATFORM_POWER_EVENTS_H

#include <functional>

namespace Quenwick::Platform {

enum class PowerMode { Suspend, Resume, StatusChange };

using PowerModeHandler = std::function<void(PowerMode)>;

// Power-mode notifications of the machine.
class PowerEvents {
 public:
  virtual ~PowerEvents() = default;

  // Calls `handler` on a notification thread of its own whenever the machine is
  // about to suspend or has resumed, for the life of the process. Where the
  // system offers no such notification (no system bus in a container, say) this
  // does nothing, quietly. The handler must not throw. The subscription is in
  // place when this returns (after a short, bounded wait for its set-up).
  virtual void Subscribe(PowerModeHandler handler) const = 0;

  static const PowerEvents& Current();
  // Replaces the notifications for tests; nullptr restores the system's.
  static void SetForTesting(const PowerEvents* events);
};

// The system's notifications.
const PowerEvents& SystemPowerEvents();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_POWER_EVENTS_H
