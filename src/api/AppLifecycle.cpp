// App::Start and App::Stop.
#include <exception>
#include <thread>

#include "api/AppInternals.h"
#include "api/ConfigurationLoader.h"
#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/HostCall.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/PeriodicTimer.h"
#include "platform/PowerEvents.h"
#include "platform/ThreadPool.h"
#include "quenwick/App.h"
#include "reachout/ReachOut.h"
#include "transmit/CallHome.h"

namespace Quenwick::Tracker {

using Platform::NamedMutexLock;

namespace AppInternals {

const std::shared_ptr<Config::ConfigurationObj>& LoadedConfigOrNote(
    Platform::SharedSlot<Config::ConfigurationObj>::Copy& kept) {
  static const std::shared_ptr<Config::ConfigurationObj> none;
  auto& app = AppState::Get();
  if (!app.NewRegSucceeded) return none;
  const auto& config = app.ConfigObj(kept);
  if (!config) FileHandler::LogError(kNotStartedMessage);
  return config;
}

std::shared_ptr<Config::ConfigurationObj> LoadedConfigOrNote() {
  Platform::SharedSlot<Config::ConfigurationObj>::Copy once;
  return LoadedConfigOrNote(once);
}

void CallStopSync() {
  // Held for the whole closing sync, as the threshold check holds it: two
  // processes stopping at once would otherwise both upload the same log, and
  // the server would count every line of it twice.
  Platform::NamedMutexLock syncLock(Mutexes::FullName(Mutexes::kSync));
  // The stop lines and every event tracked before Stop go into the upload; what
  // the bounded wait leaves behind is given up and counted, never lost unsaid.
  if (!Tracking::SharedEventWriter().WaitIdle(Tracking::kStopSyncQueueDrain))
    Tracking::SharedEventWriter().DropQueued();
  if (Transmit::CallHome::Sync(std::nullopt, true)) Config::Configuration::UpdateLastCallHome();
}

}  // namespace AppInternals

namespace {

void StartOrThrow(const std::shared_ptr<IQWConfig>& configObj) {
  auto& app = AppState::Get();
  app.startStatus = StartStatusEnum::Loading;
  if (app.HashedFilePath().empty()) app.SetHashedFilePath(FileHandler::HashFilePath());

  auto settings = std::dynamic_pointer_cast<QWConfig>(configObj);
  if (!settings) throw std::invalid_argument("App.Start needs a QWConfig settings object");
  {
    NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
    const std::string debugPath = FileHandler::PathIn(settings->FilePath(), FileHandler::kDebugFile);
    {
      NamedMutexLock debugLock(Mutexes::FullName(Mutexes::kDebug));
      const auto probe = Platform::ProbeAppend(debugPath);
      if (probe == Platform::ProbeResult::AccessDenied || probe == Platform::ProbeResult::IoError) {
        // No diagnostic line can be written there: the status alone tells.
        app.startStatus = StartStatusEnum::PathInaccessible;
        return;
      }
      if (probe != Platform::ProbeResult::Ok) {
        throw std::runtime_error("the diagnostic log " + debugPath + " cannot be opened for appending");
      }
    }

    if (!app.ConfigObj()) {
      const std::string buildKey = AppInternals::BuildKeyText(AppInternals::RetrieveLinkerTimestamp());
      app.SetQwc(settings);
      Mutexes::WriteNotes();  // the data folder is known from here on
      settings->SetBuildKey(buildKey);
      // The suspend handler is subscribed once for the life of the process, and
      // before the loader starts: on Windows the subscription makes the
      // process's first window, which must not race the loader's first one.
      if (!app.powerEventsSubscribed.exchange(true)) {
        Platform::PowerEvents::Current().Subscribe(Tracking::OnPowerModeChanged);
      }
      Platform::ThreadPool::Shared().Post([settings] { ConfigurationLoader::LoadConfig(settings); });
    } else {
      app.startStatus = StartStatusEnum::OK;
    }
  }
  AppInternals::StartTimer();
}

void StopOrThrow(bool doSync) {
  auto& app = AppState::Get();
  {
    std::lock_guard timerLock(app.timerLock);
    if (!app.timer) throw std::logic_error("Value cannot be null. (Parameter 'timer')");
    if (app.autoSyncRunning) {
      app.timer->Stop();
      app.timer.reset();
      app.autoSyncRunning = false;
    }
  }
  std::this_thread::sleep_for(AppInternals::kStopPause);

  if (doSync) {
    Platform::PassThrough(Mutexes::FullName(Mutexes::kConfig));
    Platform::PassThrough(Mutexes::FullName(Mutexes::kStart));
    const auto config = AppInternals::LoadedConfigOrNote();
    if (!config) return;
    if (Config::IsMuted(*config)) return;
    const auto settings = app.Qwc();
    if (settings && !settings->MultiSessionEnabled()) Tracking::QueueLine(CustomEvent("Session Stop :> 0013"));
    Tracking::QueueLine(CustomEvent("App Stop :> 0002"));
    Platform::PassThrough(Mutexes::FullName(Mutexes::kConfig));
    AppInternals::CallStopSync();
    // Only marks the message window closed; Stop never waits for the user.
    ReachOut::CloseWindow();
    return;
  }

  if (!app.NewRegSucceeded) {
    FileHandler::LogError(AppInternals::kNotStartedMessage);
    return;
  }
  // Bounded waits: a stop without sync never blocks on another holder for long.
  { NamedMutexLock configGate(Mutexes::FullName(Mutexes::kConfig), AppInternals::kStopMutexWait); }
  { NamedMutexLock startGate(Mutexes::FullName(Mutexes::kStart), AppInternals::kStopMutexWait); }
  // Lines still queued go first, so that the stop line ends the log and a host
  // exiting right after Stop loses none of them; the wait is bounded, and what
  // it leaves behind is given up and counted.
  if (!Tracking::SharedEventWriter().WaitIdle(Tracking::kStopQueueDrain)) Tracking::SharedEventWriter().DropQueued();
  EventLog::LogStopNoSync("App Stop :> 0002", std::nullopt);
}

}  // namespace

void App::Start(std::shared_ptr<IQWConfig> configObj) noexcept {
  try {
    HostCall call;
    StartOrThrow(configObj);
  } catch (const std::exception& e) {
    AppState::Get().startStatus = StartStatusEnum::GenericError;
    FileHandler::LogError("App.Start", e.what());
  } catch (...) {
    AppState::Get().startStatus = StartStatusEnum::GenericError;
    FileHandler::LogError("App.Start", "unknown failure");
  }
}

void App::Stop(bool doSync) noexcept {
  try {
    HostCall call;
    StopOrThrow(doSync);
  } catch (const std::exception& e) {
    FileHandler::LogError("App.Stop", e.what());
  } catch (...) {
    FileHandler::LogError("App.Stop", "unknown failure");
  }
}

StartStatusEnum App::StartStatus() noexcept { return AppState::Get().startStatus.load(); }

bool App::IsConfigLoaded() noexcept { return AppState::Get().isConfigLoaded.load(); }

}  // namespace Quenwick::Tracker
