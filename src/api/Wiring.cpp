// Connects Start, Stop and the timer to the subsystems that do their work.
#include "api/AppInternals.h"
#include "api/LifecycleHooks.h"

namespace Quenwick::Tracker::AppInternals {

void WireSubsystems() {
  auto& hooks = LifecycleHooks::Get();
  (void)hooks;
}

}  // namespace Quenwick::Tracker::AppInternals
