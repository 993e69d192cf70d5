// Connects Start, Stop and the timer to the subsystems that do their work.
#include <atomic>

#include "api/AppInternals.h"
#include "api/LifecycleHooks.h"
#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "log/FileHandler.h"
#include "platform/PowerEvents.h"
#include "platform/ThreadPool.h"
#include "quenwick/App.h"
#include "sysinfo/SysInfoHooks.h"
#include "transmit/CallHome.h"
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
  // The loader on a pool thread at Start, and on the timer's thread for a retry.
  if (!hooks.queueLoader) {
    hooks.queueLoader = [](std::shared_ptr<QWConfig> settings) {
      Platform::ThreadPool::Shared().Post([settings] { Config::Configuration::LoadConfig(settings); });
    };
  }
  if (!hooks.runLoader) hooks.runLoader = [](std::shared_ptr<QWConfig> s) { Config::Configuration::LoadConfig(s); };
  if (!hooks.sync) hooks.sync = [] { App::Sync(); };
  if (!hooks.queueThresholdCheck) {
    // Every event asks for a check. A check already queued and not yet started
    // serves all who ask meanwhile: it runs after their events, and a flood of
    // events (or a server that is down, which keeps every check due) never piles
    // up checks, threads' work or memory without bound.
    hooks.queueThresholdCheck = [] {
      static std::atomic<bool> checkPending{false};
      if (checkPending.exchange(true)) return;
      Platform::ThreadPool::Shared().Post([] {
        checkPending = false;
        Config::Configuration::CheckCallHomeThresholdExceeded();
      });
    };
  }
  if (!hooks.closingSync) {
    hooks.closingSync = [] {
      // The stop lines and every event tracked before Stop go into the upload.
      Tracking::SharedEventWriter().WaitIdle(Tracking::kStopSyncQueueDrain);
      return Transmit::CallHome::Sync(std::nullopt, true);
    };
  }
  if (!hooks.updateLastCallHome) hooks.updateLastCallHome = [] { Config::Configuration::UpdateLastCallHome(); };
  // The machine description keeps the client state's fingerprint and check clock.
  auto& sysInfoHooks = SystemInfo::SysInfoHooks::Get();
  if (!sysInfoHooks.updateFingerPrint) {
    sysInfoHooks.updateFingerPrint = [](const SystemInfo::SysInfoObj& d) { Config::Configuration::UpdateFingerPrint(d); };
  }
  if (!sysInfoHooks.updateLastSysInfoCheck) {
    sysInfoHooks.updateLastSysInfoCheck = [] { Config::Configuration::UpdateLastSysInfoCheck(); };
  }
  // Stop only marks the message window closed; it never waits for the user.
  if (!hooks.closeWindow) hooks.closeWindow = ReachOut::CloseWindow;
}

}  // namespace Quenwick::Tracker::AppInternals
