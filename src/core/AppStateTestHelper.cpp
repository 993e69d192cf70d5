#include "core/AppStateTestHelper.h"

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "platform/PeriodicTimer.h"

namespace Quenwick::Tracker {

void AppStateTestHelper::Reset(const std::string& mutexSuffix) {
  auto& app = AppState::Get();
  std::unique_ptr<Platform::PeriodicTimer> timer;
  {
    std::lock_guard lock(app.timerLock);
    timer = std::move(app.timer);
  }
  if (timer) timer->Stop();
  app.SetQwc(nullptr);
  app.SetConfigObj(nullptr);
  app.SetAppProxy(std::make_shared<Config::QWProxy>());
  app.SetProductID(std::string());
  app.SetHashedFilePath(mutexSuffix);
  app.isConfigLoaded = false;
  app.startStatus = StartStatusEnum::StartNotCalled;
  app.autoSyncRunning = false;
  app.NewRegSucceeded = true;
  app.retryCount = 0;
  app.waitCount = 0;
  {
    std::lock_guard sessions(app.sessionsLock);
    app.appSessionInfo.reset();
    app.sessionsInfoDic.reset();
    app.suspendedTime.reset();
  }
  app.powerEventsSubscribed = false;
  app.thresholdCheckQueued = false;
  app.thresholdCheckWanted = false;
  SetHostWaitLimit(kHostWaitLimit);
}

void AppStateTestHelper::SetHostWaitLimit(std::chrono::milliseconds limit) {
  AppState::Get().hostWaitLimitMs = limit.count();
}

}  // namespace Quenwick::Tracker
