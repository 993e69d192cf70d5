// Connects Start, Stop and the timer to the subsystems that do their work.
#include "api/AppInternals.h"
#include "api/LifecycleHooks.h"
#include "reachout/ReachOut.h"

namespace Quenwick::Tracker::AppInternals {

void WireSubsystems() {
  auto& hooks = LifecycleHooks::Get();
  // Stop only marks the message window closed; it never waits for the user.
  if (!hooks.closeWindow) hooks.closeWindow = ReachOut::CloseWindow;
}

}  // namespace Quenwick::Tracker::AppInternals
