#include "transmit/SyncJobs.h"

#include <exception>
#include <optional>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/NamedMutex.h"
#include "platform/ThreadPool.h"
#include "sysinfo/SysInfo.h"
#include "transmit/CallHome.h"

namespace Quenwick::Tracker::SyncJobs {
namespace {

using Config::Configuration;
using Config::ConfigurationValues;
using SystemInfo::SysInfo;
using SystemInfo::SysInfoObj;
using Transmit::CallHome;

// The shared body of the sync jobs: the description check, the sync and its clock.
void CollectAndSync() {
  std::optional<SysInfoObj> description;
  SysInfo::CheckSystemInformation(description);
  if (CallHome::Sync(description, false)) Configuration::UpdateLastCallHome();
}

bool MutedOrAbsent() {
  const auto record = AppState::Get().ConfigObj();
  return !record || Config::IsMuted(*record);
}

bool SyncIsDue() {
  const auto record = AppState::Get().ConfigObj();
  if (!record) return false;
  const auto [lastSync, threshold] = record->Read([](const ConfigurationValues& v) {
    return std::pair{v.LastSync, v.SyncTimeThreshold};
  });
  return Configuration::ElapsedMinutesSince(lastSync) > threshold;
}

void ThresholdJob(const char* label, bool checkThreshold) noexcept {
  try {
    if (MutedOrAbsent()) return;
    // A first look without the sync mutex: when nothing changed and no sync is
    // due, the check costs one stat of the state file.
    if (checkThreshold) {
      Configuration::UpdateThresholdFromFile();
      if (!SyncIsDue()) return;
    }
    Platform::NamedMutexLock syncLock(Mutexes::FullName(Mutexes::kSync));
    if (checkThreshold) {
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

void CheckCallHomeThresholdExceeded() noexcept { ThresholdJob("CheckCallHomeThresholdExceeded", true); }

void CollectSysInfoAndSync() noexcept { ThresholdJob("CollectSysInfoAndSync", true); }

void CollectSysInfoAndSyncAfterFlush() noexcept { ThresholdJob("CollectSysInfoAndSyncAfterFlush", false); }

void QueueThresholdCheck() {
  auto& app = AppState::Get();
  app.thresholdCheckWanted = true;
  if (app.thresholdCheckQueued.exchange(true)) return;  // the queued or running one checks again
  try {
    Platform::ThreadPool::Shared().Post([] {
      auto& state = AppState::Get();
      do {
        while (state.thresholdCheckWanted.exchange(false)) CheckCallHomeThresholdExceeded();
        state.thresholdCheckQueued = false;
        // A request that came after the last look but before the flag fell is
        // taken here, unless a new job was queued for it.
      } while (state.thresholdCheckWanted && !state.thresholdCheckQueued.exchange(true));
    });
  } catch (...) {
    app.thresholdCheckQueued = false;  // the next caller queues one
    throw;
  }
}

void QueueCollectSysInfoAndSync() { Platform::ThreadPool::Shared().Post(CollectSysInfoAndSync); }

void QueueCollectSysInfoAndSyncAfterFlush() { Platform::ThreadPool::Shared().Post(CollectSysInfoAndSyncAfterFlush); }

std::int32_t CheckMessageCheckExceeded(std::string& message, MessageType& returnedType, MessageType acceptOnlyType) {
  std::int32_t result = 0;
  returnedType = MessageType::AllMessageType;
  message.clear();
  try {
    const auto record = AppState::Get().ConfigObj();
    if (!record) return 0;
    const auto [last, threshold] = record->Read([](const ConfigurationValues& v) {
      return std::pair{v.LastMessageCheck, v.MessageCheckTimeThreshold};
    });
    if (Configuration::ElapsedMinutesSince(last) > threshold) {
      bool updateClock = true;
      result = CallHome::MessageCheck(message, returnedType, acceptOnlyType, updateClock);
      if (result < 2 && updateClock) Configuration::UpdateLastMessageCheck();
    }
  } catch (...) {
    result = 0;
  }
  return result;
}

VersionCheckReturn CheckVersionCheckExceeded(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                             std::string& downloadURL, std::string& changelogURL) {
  internalNewVersion.clear();
  userFriendlyNewVersion.clear();
  downloadURL.clear();
  changelogURL.clear();
  const auto record = AppState::Get().ConfigObj();
  if (!record) return VersionCheckReturn::FunctionNotAvailable;
  const auto [last, threshold] = record->Read([](const ConfigurationValues& v) {
    return std::pair{v.LastVerCheck, v.VerCheckTimeThreshold};
  });
  if (!(Configuration::ElapsedSecondsSince(last) > threshold)) return VersionCheckReturn::FunctionNotAvailable;
  const auto result = CallHome::VersionCheck(internalNewVersion, userFriendlyNewVersion, downloadURL, changelogURL);
  if (result == VersionCheckReturn::NewerVersionAvailable || result == VersionCheckReturn::UptoDate ||
      result == VersionCheckReturn::FunctionNotAvailable) {
    Configuration::UpdateLastVersionCheck();
  }
  return result;
}

}  // namespace Quenwick::Tracker::SyncJobs
