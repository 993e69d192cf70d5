// Connects Start, Stop and the timer to the subsystems that do their work.
#include "api/AppInternals.h"
#include "api/LifecycleHooks.h"
#include "api/TrackingInternals.h"
#include "log/FileHandler.h"
#include "platform/PowerEvents.h"
#include "reachout/ReachOut.h"

namespace Quenwick::Tracker::AppInternals {

void WireSubsystems() {
  auto& hooks = LifecycleHooks::Get();
  // An entry already set (by a test, before the first Start) is kept.
  if (!hooks.queueEventLine) {
    hooks.queueEventLine = [](const std::string& line) { Tracking::QueueLine(CustomEvent(line)); };
  }
  if (!hooks.logStopNoSync) {
    hooks.logStopNoSync = [](const std::string& line) {
      // Lines still queued go first, so that the stop line ends the log and a
      // host exiting right after Stop loses none of them; the wait is bounded.
      Tracking::SharedEventWriter().WaitIdle(Tracking::kStopQueueDrain);
      FileHandler::LogStopNoSync(line, std::nullopt);
    };
  }
  if (!hooks.subscribePowerEvents) {
    hooks.subscribePowerEvents = [] { Platform::SubscribePowerModeChanged(Tracking::OnPowerModeChanged); };
  }
  // Stop only marks the message window closed; it never waits for the user.
  if (!hooks.closeWindow) hooks.closeWindow = ReachOut::CloseWindow;
}

}  // namespace Quenwick::Tracker::AppInternals
