// Sessions, exceptions and the suspend handler.
#include "api/AppInternals.h"
#include "api/TrackingInternals.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/HostCall.h"
#include "core/Mutexes.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "quenwick/App.h"

namespace Quenwick::Tracker {
namespace {

using Config::ConfigurationValues;

void ReportFailure(const char* label) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    FileHandler::LogError(label, e.what());
  } catch (...) {
    FileHandler::LogError(label, "unknown failure");
  }
}

// The start gate and the registration check; the client state when both pass.
std::shared_ptr<Config::ConfigurationObj> LoadedState() {
  Platform::PassThrough(Mutexes::FullName(Mutexes::kStart));
  return AppInternals::LoadedConfigOrNote();
}

// The settings of a multi-session host, after the gate; null when the call
// must do nothing more.
std::shared_ptr<Config::ConfigurationObj> MultiSessionState(const char* misuseMessage) {
  const auto settings = AppState::Get().Qwc();
  if (!settings) return nullptr;  // before any Start: nothing to do
  if (!settings->MultiSessionEnabled()) {
    FileHandler::LogError(misuseMessage);
    return nullptr;
  }
  return LoadedState();
}

void TrackException(const std::string& className, const std::string& methodName, const std::string& message) {
  const auto config = LoadedState();
  if (!config || Config::IsMuted(*config)) return;
  Tracking::QueueLine(CustomEvent(Tracking::ExceptionLine(className, methodName, message)));
}

}  // namespace

void App::SessionStart(const std::string& sessionID) noexcept {
  try {
    HostCall call;
    const auto config = MultiSessionState(
        "App.SessionStart was called but MultiSessionEnabled was set to false. This function is only available for "
        "applications supporting multiple sessions.");
    if (!config) return;
    const std::int64_t seq = config->Read([](const ConfigurationValues& v) { return v.SEQ; });
    // The writer creates (or replaces) the session's record just before its
    // start line, behind any line of the same id queued earlier.
    Tracking::SharedEventWriter().Enqueue(SessionStartJob{sessionID, Platform::Clock::Current().Now(), seq});
  } catch (...) {
    ReportFailure("App.SessionStart");
  }
}

void App::SessionStop(const std::string& sessionID) noexcept {
  try {
    HostCall call;
    const auto config = MultiSessionState(
        "App.SessionStop was called but MultiSessionEnabled was set to false. This function is only available for "
        "applications supporting multiple sessions.");
    if (!config) return;
    // The writer removes the session's record when it writes this line.
    Tracking::QueueLine(CustomEvent("Session Stop :> 0013", sessionID));
  } catch (...) {
    ReportFailure("App.SessionStop");
  }
}

void App::ExceptionTrack(const std::string& className, const std::string& methodName,
                         const std::exception& ex) noexcept {
  try {
    HostCall call;
    TrackException(className, methodName, ex.what());
  } catch (...) {
    ReportFailure("App.ExceptionTrack");
  }
}

void App::ExceptionTrack(const std::string& className, const std::string& methodName,
                         const std::string& exceptionMessage) noexcept {
  try {
    HostCall call;
    TrackException(className, methodName, exceptionMessage);
  } catch (...) {
    ReportFailure("App.ExceptionTrack");
  }
}

namespace Tracking {

void OnPowerModeChanged(Platform::PowerMode mode) noexcept {
  try {
    if (mode == Platform::PowerMode::StatusChange) return;
    auto& app = AppState::Get();
    const auto settings = app.Qwc();
    if (!settings) return;
    const bool multiSession = settings->MultiSessionEnabled();
    const Platform::Instant now = Platform::Clock::Current().Now();

    std::lock_guard sessions(app.sessionsLock);
    if (mode == Platform::PowerMode::Suspend) {
      app.suspendedTime = now;
      if (multiSession) {
        if (!app.sessionsInfoDic) return;  // the loader has not set up sessions yet
        for (const auto& [id, info] : *app.sessionsInfoDic) QueueLine(CustomEvent("Session Suspend :> 0018", id));
      } else if (app.appSessionInfo) {
        QueueLine(CustomEvent("Session Suspend :> 0016"));
      }
      return;
    }

    if (!app.suspendedTime) return;  // a resume without a suspend
    const Platform::Ticks pause = now - *app.suspendedTime;
    app.suspendedTime.reset();
    // Moving the start forward leaves the time suspended out of later elapsed seconds.
    if (multiSession) {
      if (!app.sessionsInfoDic) return;
      for (auto& [id, info] : *app.sessionsInfoDic) {
        info.currLogStartTime += pause;
        QueueLine(CustomEvent("Session Resume :> 0017", id));
      }
    } else if (app.appSessionInfo) {
      app.appSessionInfo->currLogStartTime += pause;
      QueueLine(CustomEvent("Session Resume :> 0015"));
    }
  } catch (...) {
    // The handler runs on the notification thread and must never fail.
  }
}

}  // namespace Tracking
}  // namespace Quenwick::Tracker
