// The loader: the decision table of a start, from the state file to the first lines.
#include "api/ConfigurationLoader.h"

#include <exception>
#include <stdexcept>
#include <tuple>

#include "api/AppInternals.h"
#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "log/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/NamedMutex.h"
#include "sysinfo/FingerPrint.h"
#include "sysinfo/SysInfo.h"
#include "transmit/CallHome.h"
#include "transmit/SyncJobs.h"

namespace Quenwick::Tracker::ConfigurationLoader {
namespace {

using Config::Configuration;
using Config::ConfigurationObj;
using Config::ConfigurationValues;
using Platform::NamedMutexLock;
using SystemInfo::SysInfo;
using SystemInfo::SysInfoObj;
using Transmit::CallHome;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

void GiveNewSessionID(ConfigurationObj& record) {
  const std::string id = Platform::NewGuidText();
  record.Update([&](ConfigurationValues& v) { v.SessionID = id; });
}

// A new record, session id, reduced description and key pair, saved when asked,
// then the registration. True when a client state is still present afterwards
// (the registration did not fail). The record is made under the configuration
// mutex, but the registration runs without it: its payload reads the event log
// under the log mutex, and the log mutex always comes before the configuration
// mutex (holding them the other way round deadlocks against another process
// that writes its log).
bool RunNewInstallation(const QWConfig& settings, bool saveBeforeRegistering) {
  auto& app = AppState::Get();
  SysInfoObj description;
  {
    NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
    auto record = Configuration::CreateConfig(settings);
    app.SetConfigObj(record);
    GiveNewSessionID(*record);
    description = SysInfo::GetSystemInformationForNewReg();
    Configuration::CreateKeyPair(*record);
    if (saveBeforeRegistering) Configuration::SaveConfig(*record);
  }
  CallHome::RegisterNew(description);
  return app.ConfigObj() != nullptr;
}

// Fills in a missing fingerprint from a full description, with a new session id.
void FingerprintStep(ConfigurationObj& record) {
  const bool missing =
      record.Read([](const ConfigurationValues& v) { return !v.FingerPrint || v.FingerPrint->empty(); });
  if (!missing) return;
  NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
  const SysInfoObj description = SysInfo::GetSystemInformation();
  const std::string fingerPrint = SystemInfo::GetFingerPrint(description);
  record.Update([&](ConfigurationValues& v) { v.FingerPrint = fingerPrint; });
  GiveNewSessionID(record);
  Configuration::SaveConfig(record);
}

// Loads the record (or makes a new installation) and brings it in line with the
// host's settings. False when the loader must end at once.
bool LoadOrCreate(const std::shared_ptr<QWConfig>& settings) {
  auto& app = AppState::Get();
  const std::string configPath = FileHandler::PathIn(settings->FilePath(), FileHandler::kConfigFile);

  if (!Platform::FileExists(configPath)) {
    // Not saved before registering: the registration's answer is saved.
    if (!RunNewInstallation(*settings, false)) return false;
    SyncJobs::QueueCollectSysInfoAndSync();
    return true;
  }

  std::shared_ptr<ConfigurationObj> loaded;
  {
    NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
    loaded = Configuration::ReadConfigFile();
    if (loaded) {
      GiveNewSessionID(*loaded);
      app.SetConfigObj(loaded);
    }
  }
  // An unreadable file is a new installation (its file is overwritten).
  if (!loaded) {
    if (!RunNewInstallation(*settings, true)) return false;
    SyncJobs::QueueCollectSysInfoAndSync();
  }

  if (const auto mode = Configuration::UpdateConfig(*settings)) AppInternals::ApplyPrivacyMode(*mode);
  auto record = app.ConfigObj();
  if (!record) return false;
  const auto [clientID, serverKey, hasFingerPrint] = record->Read([](const ConfigurationValues& v) {
    return std::tuple{Trimmed(v.ClientID), Trimmed(v.SPUK), v.FingerPrint && !v.FingerPrint->empty()};
  });
  if (clientID.size() > 1 || serverKey.size() > 1) {
    FingerprintStep(*record);
    SyncJobs::CheckCallHomeThresholdExceeded();
  } else if (clientID.empty()) {
    if (!RunNewInstallation(*settings, true)) return false;
    SyncJobs::QueueCollectSysInfoAndSync();
  } else if (!hasFingerPrint) {
    FingerprintStep(*record);
    SyncJobs::CheckCallHomeThresholdExceeded();
  } else {
    if (!RunNewInstallation(*settings, true)) return false;
    SyncJobs::QueueCollectSysInfoAndSync();
  }
  return true;
}

// Session timing and the first lines of the run.
void StartSessions(const QWConfig& settings) {
  auto& app = AppState::Get();
  const auto record = app.ConfigObj();
  if (!record) return;
  const auto [seq, sessionID] = record->Read([](const ConfigurationValues& v) {
    return std::pair{v.SEQ, v.SessionID};
  });
  {
    std::lock_guard lock(app.sessionsLock);
    if (!settings.MultiSessionEnabled()) {
      app.appSessionInfo = std::make_unique<SessionInfo>(Platform::Clock::Current().Now(), seq);
    } else {
      app.sessionsInfoDic = std::make_unique<std::map<std::string, SessionInfo>>();
    }
  }
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  if (!settings.MultiSessionEnabled()) Tracking::QueueLine(CustomEvent("Session Start :> 0012 :> " + sessionID + " "));
}

}  // namespace

void LoadConfig(std::shared_ptr<QWConfig> settings) noexcept {
  auto& app = AppState::Get();
  try {
    NamedMutexLock startLock(Mutexes::FullName(Mutexes::kStart));
    try {
      if (!settings) throw std::invalid_argument("the loader needs the host's settings");
      if (LoadOrCreate(settings)) StartSessions(*settings);
    } catch (const std::exception& e) {
      app.startStatus = StartStatusEnum::GenericError;
      FileHandler::LogError("LoadConfig", e.what());
    }
  } catch (const std::exception& e) {
    app.startStatus = StartStatusEnum::GenericError;
    FileHandler::LogError("LoadConfig", e.what());
  }
  Mutexes::WriteNotes();
  // Also after a failure caught above, as long as the registration did not fail.
  if (app.NewRegSucceeded) {
    app.isConfigLoaded = true;
    app.startStatus = StartStatusEnum::OK;
  }
}

}  // namespace Quenwick::Tracker::ConfigurationLoader
