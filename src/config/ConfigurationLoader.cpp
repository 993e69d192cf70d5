// The loader and the threshold-checking jobs of the client state.
#include <algorithm>
#include <exception>

#include "api/AppInternals.h"
#include "api/AppState.h"
#include "api/LifecycleHooks.h"
#include "api/Mutexes.h"
#include "config/Configuration.h"
#include "log/FileHandler.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/ThreadPool.h"
#include "sysinfo/SysInfo.h"
#include "transmit/CallHome.h"
#include "transmit/Common.h"

namespace Quenwick::Tracker::Config {
namespace {

using Platform::NamedMutexLock;
using SystemInfo::SysInfo;
using SystemInfo::SysInfoObj;
using Transmit::CallHome;

// Text of nothing but whitespace gives an empty string, which LoadOrCreate reads as a missing id
// or key; inner blanks stay.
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
    // App gets the record before it has keys or a session id; the steps below fill in the same
    // shared object.
    app.SetConfigObj(record);
    GiveNewSessionID(*record);
    description = SysInfo::GetSystemInformationForNewReg();
    Configuration::CreateKeyPair(*record);
    if (saveBeforeRegistering) Configuration::SaveConfig(*record);
  }
  CallHome::RegisterNew(description);
  return app.ConfigObj() != nullptr;
}

void QueueCollectSysInfoAndSync() {
  // Posted to the pool so that the start does not wait for the sync; the job tests mute state and
  // threshold when it runs.
  Platform::ThreadPool::Shared().Post([] { Configuration::CollectSysInfoAndSync(); });
}

// Fills in a missing fingerprint from a full description, with a new session id.
void FingerprintStep(ConfigurationObj& record) {
  const bool missing = record.Read([](const ConfigurationValues& v) { return !v.FingerPrint || v.FingerPrint->empty(); });
  if (!missing) return;
  NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
  const SysInfoObj description = SysInfo::GetSystemInformation();
  const std::string fingerPrint = Configuration::GetFingerPrint(description);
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
    QueueCollectSysInfoAndSync();
    return true;
  }

  std::shared_ptr<ConfigurationObj> loaded;
  {
    NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
    loaded = Configuration::ReadConfigFile();
    if (loaded) {
      // The session id is set before the record is published, so no other thread sees the default
      // "NA" through App.
      GiveNewSessionID(*loaded);
      app.SetConfigObj(loaded);
    }
  }
  // An unreadable file is a new installation (its file is overwritten).
  if (!loaded) {
    if (!RunNewInstallation(*settings, true)) return false;
    QueueCollectSysInfoAndSync();
  }

  // Reached by a record read from the file and by one just made for an unreadable file.
  // UpdateConfig works on App's record, so the object has to be in App by now.
  Configuration::UpdateConfig(*settings);
  auto record = app.ConfigObj();
  if (!record) return false;
  const auto [clientID, serverKey, hasFingerPrint] = record->Read([](const ConfigurationValues& v) {
    return std::tuple{Trimmed(v.ClientID), Trimmed(v.SPUK), v.FingerPrint && !v.FingerPrint->empty()};
  });
  // An id or key counts only from two characters on. ClientID "ab" or such a server key alone
  // keeps the installation; both empty makes a new one; ClientID "7" without a key keeps it only
  // while the fingerprint is missing, and is otherwise replaced by a new installation.
  if (clientID.size() > 1 || serverKey.size() > 1) {
    FingerprintStep(*record);
    // Unlike the queued job, this sync runs on the loader's own thread, with the start mutex still
    // held.
    Configuration::CheckCallHomeThresholdExceeded();
  } else if (clientID.empty()) {
    if (!RunNewInstallation(*settings, true)) return false;
    QueueCollectSysInfoAndSync();
  } else if (!hasFingerPrint) {
    FingerprintStep(*record);
    Configuration::CheckCallHomeThresholdExceeded();
  } else {
    if (!RunNewInstallation(*settings, true)) return false;
    QueueCollectSysInfoAndSync();
  }
  return true;
}

// Session timing and the first lines of the run.
void StartSessions(const QWConfig& settings) {
  auto& app = AppState::Get();
  const auto record = app.ConfigObj();
  if (!record) return;
  const auto [seq, sessionID] =
      record->Read([](const ConfigurationValues& v) { return std::pair{v.SEQ, v.SessionID}; });
  {
    // Only the session objects need this lock; it is released before the log lines are written, so
    // logging does not run under it.
    std::lock_guard lock(app.sessionsLock);
    if (!settings.MultiSessionEnabled()) {
      // A single session starts from the record's SEQ, while multi-session mode starts with an
      // empty map and gets no session line below.
      app.appSessionInfo = std::make_unique<SessionInfo>(Platform::Clock::Current().Now(), seq);
    } else {
      app.sessionsInfoDic = std::make_unique<std::map<std::string, SessionInfo>>();
    }
  }
  FileHandler::LogEvent("App Start :> 0001", std::nullopt);
  if (!settings.MultiSessionEnabled()) {
    auto& hooks = LifecycleHooks::Get();
    if (hooks.queueEventLine) hooks.queueEventLine("Session Start :> 0012 :> " + sessionID + " ");
  }
}

// The shared body of the sync jobs: the description check, the sync and its clock.
void CollectAndSync() {
  std::optional<SysInfoObj> description;
  SysInfo::CheckSystemInformation(description);
  // The clock moves only when Sync returns true; otherwise the old LastSync stays and the next
  // check finds the sync still due.
  if (CallHome::Sync(description, false)) Configuration::UpdateLastCallHome();
}

bool MutedOrAbsent() {
  const auto record = AppState::Get().ConfigObj();
  return !record || AppInternals::IsMuted(*record);
}

bool SyncIsDue() {
  const auto record = AppState::Get().ConfigObj();
  if (!record) return false;
  const auto [lastSync, threshold] =
      record->Read([](const ConfigurationValues& v) { return std::pair{v.LastSync, v.SyncTimeThreshold}; });
  // Strictly greater: with a threshold of 30, exactly 30.0 minutes is not due and 30.5 is.
  return Configuration::ElapsedMinutesSince(lastSync) > threshold;
}

// Runs one sync job, from the tests to the clock. The catch-all at the end matters because the
// function is noexcept: an escaping exception would end the process.
void ThresholdJob(const char* label, bool checkThreshold) noexcept {
  try {
    if (MutedOrAbsent()) return;
    NamedMutexLock syncLock(Mutexes::FullName(Mutexes::kSync));
    if (checkThreshold) {
      // The clock is read from the file only once the sync mutex is held. If another process
      // synced and saved while this one waited, its LastSync arrives here, for example 1 minute
      // ago, and the test against at least 30 minutes ends the job without a second sync.
      Configuration::UpdateThresholdFromFile();
      if (!SyncIsDue()) return;
    }
    CollectAndSync();
  } catch (const std::exception& e) {
    FileHandler::LogError(label, e.what());
  } catch (...) {
    FileHandler::LogError(label, "unknown failure");
  }
}

}  // namespace

void Configuration::LoadConfig(std::shared_ptr<QWConfig> settings) noexcept {
  auto& app = AppState::Get();
  try {
    NamedMutexLock startLock(Mutexes::FullName(Mutexes::kStart));
    // Two levels of catching: the inner one logs a failed load while the start mutex is still
    // held, the outer one covers a failure to take the mutex itself.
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
  // Also after a failure caught above, as long as the registration did not fail.
  if (app.NewRegSucceeded) {
    app.isConfigLoaded = true;
    app.startStatus = StartStatusEnum::OK;
  }
}

std::shared_ptr<ConfigurationObj> Configuration::CreateConfig(const QWConfig& settings) {
  auto record = std::make_shared<ConfigurationObj>();
  // The record is returned even after a failure, with the values set so far and the defaults for
  // the rest.
  try {
    auto& app = AppState::Get();
    app.SetProductID(settings.ProductID());
    const auto proxy = app.AppProxy();
    const bool useProxy = proxy && !proxy->Address().empty();
    const Platform::Instant now = Platform::Clock::Current().Now();
    record->Update([&](ConfigurationValues& v) {
      v.ProdEdition = settings.ProductEdition();
      v.BuildKey = settings.BuildKey().value_or(std::string());
      v.ProdBuildNum = settings.ProductBuildNumber();
      // 30 days are 43200 minutes, so a sync is due at once under the default threshold of 30.
      v.LastSync = now - std::chrono::days(30);
      v.PrivacyMode = settings.PrivacyMode();
      v.CallHomeUrl = settings.URL();
      v.ProdVer = settings.ProductVersion();
      v.SDKBuiltFor = settings.SDKBuiltFor();
      v.ProductInfoSectionChange = 1;
      v.ProductLanguage = settings.ProductLanguage();
      // The host's own proxy object: later SetProxy calls change the record too.
      if (useProxy) v.Proxy = proxy;
    });
  } catch (const std::exception& e) {
    FileHandler::LogError("CreateConfig", e.what());
  }
  return record;
}

void Configuration::UpdateConfig(const QWConfig& settings) {
  auto& app = AppState::Get();
  auto record = app.ConfigObj();
  if (!record) return;
  bool changed = false;
  std::optional<QWPrivacyMode> newMode;
  const std::string productID = settings.ProductID();
  if (productID != app.ProductID()) {
    app.SetProductID(productID);
    changed = true;
  }
  record->Update([&](ConfigurationValues& v) {
    // Copied without setting changed, so a new value here alone does not cause a save.
    v.SDKBuiltFor = settings.SDKBuiltFor();
    const auto buildKey = settings.BuildKey();
    if (buildKey && *buildKey != v.BuildKey) {
      v.BuildKey = *buildKey;
      v.ProductInfoSectionChange = 1;
      changed = true;
    }
    // Equal values leave both the mark and the file alone; a privacy mode change below saves but
    // does not set the mark.
    auto takeOver = [&](std::string& field, const std::string& value) {
      if (field != value) {
        field = value;
        v.ProductInfoSectionChange = 1;
        changed = true;
      }
    };
    takeOver(v.ProdVer, settings.ProductVersion());
    takeOver(v.ProdBuildNum, settings.ProductBuildNumber());
    takeOver(v.ProductLanguage, settings.ProductLanguage());
    takeOver(v.ProdEdition, settings.ProductEdition());
    if (v.PrivacyMode != settings.PrivacyMode()) {
      v.PrivacyMode = settings.PrivacyMode();
      newMode = v.PrivacyMode;
      changed = true;
    }
    // A stored URL (from the creation or the server) is never replaced by the host's.
    if (v.CallHomeUrl.empty() && v.CallHomeUrl != settings.URL()) {
      v.CallHomeUrl = settings.URL();
      changed = true;
    }
  });
  // The update above only notes what has to follow. The mode is applied and the file saved after
  // it, because SaveConfig takes the record's lock for its snapshot and that std::mutex cannot be
  // locked twice by one thread.
  if (newMode) AppInternals::ApplyPrivacyMode(*newMode);
  if (changed) SaveConfig(*record);
}

// The order MAC addresses, processors, folder is part of the result: another order or another data
// folder gives another hash. After a failure the text gathered so far is still hashed, so the
// caller gets a value in either case.
std::string Configuration::GetFingerPrint(const SysInfoObj& description) {
  std::string text;
  try {
    text += Transmit::Common::FormatListToString(description.MACAddress);
    text += Transmit::Common::FormatListToString(description.CPU);
    const auto settings = AppState::Get().Qwc();
    const std::string folder = settings ? settings->FilePath() : std::string();
    if (!folder.empty()) {
      text += folder;
    } else {
      std::string executable = Platform::ExecutableFolder();
      // Drops the last character, so "/opt/app/" goes in as "/opt/app", while a single "/" stays
      // whole. With no executable folder the module's folder is used.
      if (!executable.empty() && executable.size() > 1) executable.pop_back();
      text += !executable.empty() ? executable : Platform::FolderOf(Platform::ModuleFilePath());
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("GetFingerPrint", e.what());
  }
  return Transmit::Common::HashSHA256(text);
}

// Replaces a present fingerprint too and keeps the session id, unlike FingerprintStep.
void Configuration::UpdateFingerPrint(const SysInfoObj& description) {
  auto record = AppState::Get().ConfigObj();
  if (!record) return;
  NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
  const std::string fingerPrint = GetFingerPrint(description);
  record->Update([&](ConfigurationValues& v) { v.FingerPrint = fingerPrint; });
  SaveConfig(*record);
}

void Configuration::CheckCallHomeThresholdExceeded() noexcept {
  ThresholdJob("CheckCallHomeThresholdExceeded", true);
}

void Configuration::CollectSysInfoAndSync() noexcept { ThresholdJob("CollectSysInfoAndSync", true); }

// The mute test and the sync mutex still apply; only the threshold is skipped.
void Configuration::CollectSysInfoAndSyncAfterFlush() noexcept {
  ThresholdJob("CollectSysInfoAndSyncAfterFlush", false);
}

std::int32_t Configuration::CheckMessageCheckExceeded(std::string& message, MessageType& returnedType,
                                                      MessageType acceptOnlyType) {
  std::int32_t result = 0;
  // Both outputs are reset first, so a call made before the threshold has passed returns 0 with an
  // empty message.
  returnedType = MessageType::AllMessageType;
  message.clear();
  try {
    const auto record = AppState::Get().ConfigObj();
    if (!record) return 0;
    const auto [last, threshold] = record->Read(
        [](const ConfigurationValues& v) { return std::pair{v.LastMessageCheck, v.MessageCheckTimeThreshold}; });
    if (ElapsedMinutesSince(last) > threshold) {
      bool updateClock = true;
      result = CallHome::MessageCheck(message, returnedType, acceptOnlyType, updateClock);
      // A result of 2 or more, or updateClock cleared by the check, leaves the clock alone, so the
      // next call asks the server again.
      if (result < 2 && updateClock) UpdateLastMessageCheck();
    }
  } catch (...) {
    result = 0;
  }
  return result;
}

// Unlike the message check, this one measures its threshold in seconds and lets exceptions reach
// the caller.
VersionCheckReturn Configuration::CheckVersionCheckExceeded(std::string& internalNewVersion,
                                                            std::string& userFriendlyNewVersion,
                                                            std::string& downloadURL, std::string& changelogURL) {
  internalNewVersion.clear();
  userFriendlyNewVersion.clear();
  downloadURL.clear();
  changelogURL.clear();
  const auto record = AppState::Get().ConfigObj();
  if (!record) return VersionCheckReturn::FunctionNotAvailable;
  const auto [last, threshold] = record->Read(
      [](const ConfigurationValues& v) { return std::pair{v.LastVerCheck, v.VerCheckTimeThreshold}; });
  if (!(ElapsedSecondsSince(last) > threshold)) return VersionCheckReturn::FunctionNotAvailable;
  const auto result = CallHome::VersionCheck(internalNewVersion, userFriendlyNewVersion, downloadURL, changelogURL);
  if (result == VersionCheckReturn::NewerVersionAvailable || result == VersionCheckReturn::UptoDate ||
      result == VersionCheckReturn::FunctionNotAvailable) {
    // Other results leave the clock as it was, so the next call may ask again at once.
    UpdateLastVersionCheck();
  }
  return result;
}

}  // namespace Quenwick::Tracker::Config
