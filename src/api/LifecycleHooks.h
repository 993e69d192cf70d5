#ifndef QUENWICK_API_LIFECYCLE_HOOKS_H
#define QUENWICK_API_LIFECYCLE_HOOKS_H

#include <functional>
#include <memory>

#include "quenwick/QWConfig.h"

namespace Quenwick::Tracker {

// What Start, Stop and the timer hand over to other subsystems: the loader,
// the sync, the power-mode subscription, the final sync and the message window. Each
// subsystem installs its entry when it is linked in; tests replace them to see
// what Start and Stop asked for. An empty entry does nothing.
struct LifecycleHooks {
  // Queues the loader for the settings object on the thread pool.
  std::function<void(std::shared_ptr<QWConfig>)> queueLoader;
  // Subscribes the suspend handler to power-mode notifications.
  std::function<void()> subscribePowerEvents;
  // Runs the loader to its end on the calling thread (the timer's retry).
  std::function<void(std::shared_ptr<QWConfig>)> runLoader;
  // App::Sync on the calling thread (a timer tick with auto-sync on).
  std::function<void()> sync;
  // The closing sync of Stop; true when the server took it.
  std::function<bool()> closingSync;
  // Records a successful call home.
  std::function<void()> updateLastCallHome;
  // Marks the message window as closed.
  std::function<void()> closeWindow;
  // Writes a stop line without a sync (bounded waits).
  std::function<void(const std::string& line)> logStopNoSync;
  // Queues an event line for the log writer (no session id).
  std::function<void(const std::string& line)> queueEventLine;

  // Queues the call-home threshold check (syncs when its time has come).
  std::function<void()> queueThresholdCheck;

  static LifecycleHooks& Get();
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_API_LIFECYCLE_HOOKS_H
