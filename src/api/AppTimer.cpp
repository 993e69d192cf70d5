// The auto-sync timer and its tick.
#include <exception>

#include "api/AppInternals.h"
#include "api/ConfigurationLoader.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "platform/PeriodicTimer.h"
#include "quenwick/App.h"

namespace Quenwick::Tracker::AppInternals {

void StartTimer() {
  auto& app = AppState::Get();
  auto timer = std::make_unique<Platform::PeriodicTimer>([] { TimerTick(); }, kFirstTick, kTickPeriod);
  std::lock_guard timerLock(app.timerLock);
  if (app.timer) app.timer->Stop();
  app.timer = std::move(timer);
}

void TimerTick() noexcept {
  try {
    auto& app = AppState::Get();
    if (app.autoSyncRunning) App::Sync();
    if (!app.NewRegSucceeded) {
      // Re-run the loader at the first tick after the failure, then with 1, 2,
      // 3, ... ticks skipped between runs.
      if (app.retryCount * app.waitCount == 0) {
        ++app.retryCount;
        app.waitCount = app.retryCount;
        const auto settings = app.Qwc();
        if (settings) ConfigurationLoader::LoadConfig(settings);
      } else {
        --app.waitCount;
      }
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("TimerTick", e.what());
  } catch (...) {
    FileHandler::LogError("TimerTick", "unknown failure");
  }
}

}  // namespace Quenwick::Tracker::AppInternals
