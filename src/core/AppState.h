#ifndef QUENWICK_CORE_APP_STATE_H
#define QUENWICK_CORE_APP_STATE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/SessionInfo.h"
#include "platform/Clock.h"
#include "platform/SharedSlot.h"
#include "quenwick/Enums.h"
#include "quenwick/QWConfig.h"

namespace Quenwick::Platform {
class PeriodicTimer;
}

namespace Quenwick::Tracker::Config {
class ConfigurationObj;
class QWProxy;
}  // namespace Quenwick::Tracker::Config

namespace Quenwick::Tracker {

// The longest a host's call waits, in all, for mutexes that other processes
// hold: longer than any legitimate holder keeps one (a load with its
// registration, a sync with its upload), short enough that nobody can hold a
// host's thread for as long as they like.
inline constexpr std::chrono::seconds kHostWaitLimit{60};

// App's process-wide state. One instance lives for the whole process and is
// never destroyed, so that work items still running while the host exits never
// touch freed state. Fields shared between threads are atomic, in a SharedSlot,
// or guarded by the lock named beside them.
class AppState {
 public:
  static AppState& Get();

  // The settings object of the first Start (absent before it).
  std::shared_ptr<QWConfig> Qwc() const { return qwc.Load(); }
  const std::shared_ptr<QWConfig>& Qwc(Platform::SharedSlot<QWConfig>::Copy& kept) const { return kept.Of(qwc); }
  void SetQwc(std::shared_ptr<QWConfig> settings) { qwc.Store(std::move(settings)); }

  // The loaded client state; absent means not loaded.
  std::shared_ptr<Config::ConfigurationObj> ConfigObj() const { return config.Load(); }
  const std::shared_ptr<Config::ConfigurationObj>& ConfigObj(
      Platform::SharedSlot<Config::ConfigurationObj>::Copy& kept) const {
    return kept.Of(config);
  }
  void SetConfigObj(std::shared_ptr<Config::ConfigurationObj> state) { config.Store(std::move(state)); }

  // Proxy address and credentials set by the host (SetProxy,
  // SetDefaultProxyCredentials).
  std::shared_ptr<Config::QWProxy> AppProxy() const { return appProxy.Load(); }
  void SetAppProxy(std::shared_ptr<Config::QWProxy> proxy) { appProxy.Store(std::move(proxy)); }

  // The product id as last applied to the client state.
  std::string ProductID() const;
  void SetProductID(std::string id);

  // Suffix of every mutex name; computed by the first Start, kept for the process.
  std::string HashedFilePath() const;
  void SetHashedFilePath(std::string hash);

  std::atomic<bool> isConfigLoaded{false};
  std::atomic<StartStatusEnum> startStatus{StartStatusEnum::StartNotCalled};
  std::atomic<bool> autoSyncRunning{false};
  // Starts true; only a failed registration clears it, for the rest of the process.
  std::atomic<bool> NewRegSucceeded{true};

  // The auto-sync timer, under timerLock.
  std::mutex timerLock;
  std::unique_ptr<Platform::PeriodicTimer> timer;
  // Back-off counters of the loader retry (timer thread only).
  std::int32_t retryCount = 0;
  std::int32_t waitCount = 0;

  // Session timing, under sessionsLock: the one session of a single-session
  // host, or the open sessions of a multi-session host.
  std::mutex sessionsLock;
  std::unique_ptr<SessionInfo> appSessionInfo;
  std::unique_ptr<std::map<std::string, SessionInfo>> sessionsInfoDic;
  std::optional<Platform::Instant> suspendedTime;

  // Guards the feature list inside the client state.
  std::mutex FTListLocker;

  // Set by the first Start that subscribes the suspend handler: a second
  // subscription would write every suspend and resume line twice.
  std::atomic<bool> powerEventsSubscribed{false};
  // Set while a call-home threshold check is queued or running (one at a time),
  // and when another is asked for meanwhile (the running one checks again).
  std::atomic<bool> thresholdCheckQueued{false};
  std::atomic<bool> thresholdCheckWanted{false};

  // How long one call of the host may wait, in all, for mutexes that other
  // processes hold (see HostCall).
  std::chrono::milliseconds HostWaitLimit() const { return std::chrono::milliseconds(hostWaitLimitMs.load()); }

 private:
  friend class AppStateTestHelper;
  AppState();

  Platform::SharedSlot<QWConfig> qwc;
  Platform::SharedSlot<Config::ConfigurationObj> config;
  Platform::SharedSlot<Config::QWProxy> appProxy;
  std::atomic<std::int64_t> hostWaitLimitMs;
  mutable std::mutex textLock;
  std::string productID;
  std::string hashedFilePath;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_APP_STATE_H
