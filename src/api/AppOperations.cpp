// The timer switch and the on-demand server operations of App.
#include <exception>
#include <thread>

#include "api/AppInternals.h"
#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/HostCall.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "platform/NamedMutex.h"
#include "quenwick/App.h"
#include "sysinfo/SysInfo.h"
#include "transmit/CallHome.h"
#include "transmit/SyncJobs.h"

namespace Quenwick::Tracker {
namespace {

using Config::Configuration;
using Config::ConfigurationObj;

// This is a fixed cost: Sync, VersionCheck and the first MessageCheck overload each block their
// caller for at least these 500 ms.
constexpr std::chrono::milliseconds kConfigHold{500};

// The configuration mutex held for a moment, then the start gate: nothing
// proceeds while a load or a settings change runs.
void HoldConfigThenPassStartGate() {
  {
    // The inner scope frees the configuration mutex before the start gate is passed. Waiting for
    // start while still holding configuration would reverse the documented order, start before
    // configuration, and could deadlock with a holder of start.
    Platform::NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
    std::this_thread::sleep_for(kConfigHold);
  }
  Platform::PassThrough(Mutexes::FullName(Mutexes::kStart));
}

void PassStartGate() { Platform::PassThrough(Mutexes::FullName(Mutexes::kStart)); }

using AppInternals::LoadedConfigOrNote;

using SyncJobs::QueueThresholdCheck;

const char* What(const std::exception& e) { return e.what(); }
// A failure that is no std::exception: still caught, never reaching the host.
constexpr const char* kUnknownFailure = "unknown failure";

}  // namespace

// Only the flag changes here. The timer that Start created reads it at each tick, so switching
// takes effect at the next tick, and switching on before Start has no effect until a timer exists.
// Stop also reads the flag to decide whether to end the timer.
void App::StartAutoSync() noexcept { AppState::Get().autoSyncRunning = true; }

void App::StopAutoSync() noexcept { AppState::Get().autoSyncRunning = false; }

void App::Sync() noexcept {
  try {
    HostCall call;
    HoldConfigThenPassStartGate();
    const auto config = LoadedConfigOrNote();
    if (config && !Config::IsMuted(*config)) QueueThresholdCheck();
  } catch (const std::exception& e) {
    FileHandler::LogError("App.Sync", What(e));
  } catch (...) {
    FileHandler::LogError("App.Sync", kUnknownFailure);
  }
}

namespace {

// The body of both message checks: the gates, then the check itself, whose own
// failures leave the result 0.
std::int32_t RunMessageCheck(std::string& message, MessageType& reportedType, MessageType accepted,
                             bool holdConfigFirst) {
  if (holdConfigFirst) {
    HoldConfigThenPassStartGate();
  } else {
    PassStartGate();
  }
  const auto config = LoadedConfigOrNote();
  if (!config || Config::IsMuted(*config)) return 0;
  std::int32_t result = 0;
  try {
    result = SyncJobs::CheckMessageCheckExceeded(message, reportedType, accepted);
  } catch (...) {
    result = 0;
  }
  QueueThresholdCheck();
  return result;
}

// The bare throw raises the exception being handled again so that it can be sorted by type in one
// place. Call this only from inside a catch block: with no exception in flight, the bare throw
// ends the process.
void NoteMessageCheckFailure() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    FileHandler::LogError("App.MessageCheck", What(e));
  } catch (...) {
    FileHandler::LogError("App.MessageCheck", kUnknownFailure);
  }
}

}  // namespace

std::int32_t App::MessageCheck(std::string& message, MessageType* messageTypeOut) noexcept {
  MessageType ignored = MessageType::AllMessageType;
  MessageType& messageType = messageTypeOut != nullptr ? *messageTypeOut : ignored;
  message.clear();
  messageType = MessageType::AllMessageType;
  try {
    HostCall call;
    return RunMessageCheck(message, messageType, MessageType::AllMessageType, true);
  } catch (...) {
    NoteMessageCheckFailure();
    message.clear();
    messageType = MessageType::AllMessageType;
    return 0;
  }
}

std::int32_t App::MessageCheck(std::string& message, MessageType messageTypeExpected) noexcept {
  message.clear();
  try {
    HostCall call;
    MessageType reported = messageTypeExpected;  // the type the check reports back is dropped
    return RunMessageCheck(message, reported, messageTypeExpected, false);
  } catch (...) {
    NoteMessageCheckFailure();
    message.clear();
    return 0;
  }
}

VersionCheckReturn App::VersionCheck(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                     std::string& downloadURL, std::string& changelogURL) noexcept {
  const auto clearAll = [&] {
    internalNewVersion.clear();
    userFriendlyNewVersion.clear();
    downloadURL.clear();
    changelogURL.clear();
  };
  clearAll();
  try {
    HostCall call;
    HoldConfigThenPassStartGate();
    auto& app = AppState::Get();
    if (!app.NewRegSucceeded) return VersionCheckReturn::ConnectionError;
    const auto config = LoadedConfigOrNote();
    if (!config || Config::IsMuted(*config)) return VersionCheckReturn::FunctionNotAvailable;
    const auto result =
        SyncJobs::CheckVersionCheckExceeded(internalNewVersion, userFriendlyNewVersion, downloadURL, changelogURL);
    QueueThresholdCheck();
    return result;
  } catch (const std::exception& e) {
    FileHandler::LogError("App.VersionCheck", What(e));
    clearAll();  // a failure after the check must not hand out its texts beside -2
    return VersionCheckReturn::ConnectionError;
  } catch (...) {
    FileHandler::LogError("App.VersionCheck", kUnknownFailure);
    clearAll();
    return VersionCheckReturn::ConnectionError;
  }
}

// No gate is passed and no client state is looked up, so neither a missing state nor a mute period
// stops the test. An exception gives the same ConnectionError as a failed connection.
ConnectionReturn App::ConnectionCheck(const std::string& url) noexcept {
  try {
    return Transmit::CallHome::HttpPostForTestConn(url + "/test");
  } catch (const std::exception& e) {
    FileHandler::LogError("App.ConnectionCheck", What(e));
    return ConnectionReturn::ConnectionError;
  } catch (...) {
    FileHandler::LogError("App.ConnectionCheck", kUnknownFailure);
    return ConnectionReturn::ConnectionError;
  }
}

void App::SetProxy(const std::string& address, const std::string& username, const std::string& password) noexcept {
  try {
    // The shared proxy object is changed in place, so code already holding the pointer sees the
    // new values. AppState creates the object with itself, which lets a host set the proxy before
    // Start.
    auto proxy = AppState::Get().AppProxy();
    proxy->SetAddress(address);
    proxy->SetUsername(username);
    proxy->SetPassword(password);
  } catch (const std::exception& e) {
    FileHandler::LogError("App.SetProxy", What(e));
  } catch (...) {
    FileHandler::LogError("App.SetProxy", kUnknownFailure);
  }
}

// Only the credentials change; an address set earlier through SetProxy stays.
void App::SetDefaultProxyCredentials(const std::string& username, const std::string& password) noexcept {
  try {
    auto proxy = AppState::Get().AppProxy();
    proxy->SetUsername(username);
    proxy->SetPassword(password);
  } catch (const std::exception& e) {
    FileHandler::LogError("App.SetDefaultProxyCredentials", What(e));
  } catch (...) {
    FileHandler::LogError("App.SetDefaultProxyCredentials", kUnknownFailure);
  }
}

namespace AppInternals {

void ApplyPrivacyMode(QWPrivacyMode mode) {
  switch (mode) {
    case QWPrivacyMode::Off:
      SystemInfo::SysInfo::UpdateSysInfoOnPrivacyModeChange(true);
      break;
    case QWPrivacyMode::Low:
      EventLog::DeleteLogFile();
      SystemInfo::SysInfo::UpdateSysInfoOnPrivacyModeChange(true);
      break;
    case QWPrivacyMode::High:
      EventLog::DeleteLogFile();
      SystemInfo::SysInfo::UpdateSysInfoOnPrivacyModeChange(false);
      break;
  }
}

}  // namespace AppInternals

void App::SetPrivacyMode(QWPrivacyMode privacyMode) noexcept {
  try {
    HostCall call;
    PassStartGate();
    const auto config = LoadedConfigOrNote();
    if (!config || Config::IsMuted(*config)) return;
    // The state is not saved here, and the host's settings object is left as it
    // is: a later ConfigChange applies the host's mode again.
    config->Update([&](Config::ConfigurationValues& v) { v.PrivacyMode = privacyMode; });
    AppInternals::ApplyPrivacyMode(privacyMode);
  } catch (const std::exception& e) {
    FileHandler::LogError("App.SetPrivacyMode", What(e));
  } catch (...) {
    FileHandler::LogError("App.SetPrivacyMode", kUnknownFailure);
  }
}

QWPrivacyMode App::GetPrivacyMode() noexcept {
  try {
    HostCall call;
    PassStartGate();
    const auto config = LoadedConfigOrNote();
    if (!config) return QWPrivacyMode::Off;
    return config->Read([](const Config::ConfigurationValues& v) { return v.PrivacyMode; });
  } catch (const std::exception& e) {
    FileHandler::LogError("App.GetPrivacyMode", What(e));
    return QWPrivacyMode::Off;
  } catch (...) {
    FileHandler::LogError("App.GetPrivacyMode", kUnknownFailure);
    return QWPrivacyMode::Off;
  }
}

void App::ConfigChange(std::shared_ptr<IQWConfig> configObj) noexcept {
  try {
    HostCall call;
    // Before the first Start there is neither a data folder nor a state: nothing to do.
    if (!AppState::Get().Qwc()) return;
    PassStartGate();
    const auto config = LoadedConfigOrNote();
    if (!config || Config::IsMuted(*config)) return;
    auto settings = std::dynamic_pointer_cast<QWConfig>(configObj);
    if (!settings) throw std::invalid_argument("App.ConfigChange needs a QWConfig settings object");
    Platform::NamedMutexLock changeLock(Mutexes::FullName(Mutexes::kConfigChange));
    if (const auto mode = Configuration::UpdateConfig(*settings)) AppInternals::ApplyPrivacyMode(*mode);
    QueueThresholdCheck();
  } catch (const std::exception& e) {
    FileHandler::LogError("App.ConfigChange", What(e));
  } catch (...) {
    FileHandler::LogError("App.ConfigChange", kUnknownFailure);
  }
}

namespace AppInternals {

void Uninstall() noexcept {
  try {
    if (!LoadedConfigOrNote()) return;
    Tracking::QueueLine(CustomEvent("App Uninstall :> 0011"));
    Transmit::CallHome::Uninstall();
  } catch (const std::exception& e) {
    FileHandler::LogError("App.Uninstall", What(e));
  } catch (...) {
    FileHandler::LogError("App.Uninstall", kUnknownFailure);
  }
}

}  // namespace AppInternals

}  // namespace Quenwick::Tracker
