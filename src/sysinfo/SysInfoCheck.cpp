// Change detection: when a machine description goes with a sync, and the
// rewrites of qwinfo.xml.
#include <chrono>

#include "api/AppState.h"
#include "config/ConfigurationObj.h"
#include "log/FileHandler.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoFile.h"
#include "sysinfo/SysInfoHooks.h"

namespace Quenwick::Tracker::SystemInfo {
namespace {

std::string InfoFilePath() { return FileHandler::PathOf(FileHandler::kInfoFile); }

// Hours on the local wall clock from `clock` to now; a clock never set counts
// from the first day of year 1.
double ElapsedHoursSince(const Config::DateTime& clock) {
  using namespace std::chrono;
  const Platform::Instant now = Platform::ToLocalWallClock(Platform::Clock::Current().Now());
  const Platform::Instant then =
      clock ? Platform::ToLocalWallClock(*clock) : Platform::Instant(sys_days(year(1) / January / 1));
  return duration<double, std::ratio<3600>>(now - then).count();
}

void UpdateFingerPrint(const SysInfoObj& record) {
  if (const auto& hook = SysInfoHooks::Get().updateFingerPrint) hook(record);
}

void UpdateLastSysInfoCheck() {
  if (const auto& hook = SysInfoHooks::Get().updateLastSysInfoCheck) hook();
}

}  // namespace

SysInfoHooks& SysInfoHooks::Get() {
  static SysInfoHooks* hooks = new SysInfoHooks;
  return *hooks;
}

std::recursive_mutex& SysInfo::FileLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

bool SysInfo::CheckSysInfoThresholdExceeded() {
  const auto config = AppState::Get().ConfigObj();
  if (!config) return false;
  const auto [threshold, lastCheck] = config->Read([](const Config::ConfigurationValues& values) {
    return std::make_pair(values.SystemInfoCheckTimeThreshold, values.LastSystemInfoCheck);
  });
  return ElapsedHoursSince(lastCheck) > threshold;
}

void SysInfo::CheckSystemInformation(std::optional<SysInfoObj>& slot) {
  std::lock_guard lock(FileLock());
  const auto config = AppState::Get().ConfigObj();
  if (!config) return;
  const QWPrivacyMode mode = config->Read([](const Config::ConfigurationValues& values) { return values.PrivacyMode; });
  const std::string path = InfoFilePath();
  if (mode == QWPrivacyMode::Off || mode == QWPrivacyMode::Low) {
    if (!Platform::FileExists(path)) {
      // Without a stored record the machine is described at once.
      slot = GetSystemInformation();
      WriteSysInfoFile(path, *slot);
      UpdateLastSysInfoCheck();
      return;
    }
    if (!CheckSysInfoThresholdExceeded()) return;
    SysInfoObj fresh = GetSystemInformation();
    if (!CompareSysInfo(fresh)) {
      slot = fresh;
      WriteSysInfoFile(path, fresh);
      UpdateFingerPrint(fresh);
    }
    UpdateLastSysInfoCheck();
    return;
  }
  if (!CheckSysInfoThresholdExceeded()) return;
  slot = PopulateEmptyInfo();
  WriteSysInfoFile(path, *slot);
  UpdateLastSysInfoCheck();
}

bool SysInfo::CompareSysInfo(const SysInfoObj& fresh) {
  std::lock_guard lock(FileLock());
  const auto stored = ReadSysInfoFile(InfoFilePath());
  if (!stored) return false;
  const SysInfoObj& old = *stored;
  // In this order, stopping at the first difference. Of the lists only the
  // entry counts are compared, and the runtime versions never count as equal,
  // so that a passed threshold always sends a full description.
  if (fresh.LidPresent != old.LidPresent) return false;
  if (fresh.CurrentCulture != old.CurrentCulture) return false;
  if (fresh.CurrentUICulture != old.CurrentUICulture) return false;
  if (fresh.HasBattery != old.HasBattery) return false;
  if (fresh.OS != old.OS) return false;
  if (fresh.OsWordLength != old.OsWordLength) return false;
  if (fresh.PartOfDomain != old.PartOfDomain) return false;
  if (fresh.ProcessorCount != old.ProcessorCount) return false;
  if (fresh.CoreCount != old.CoreCount) return false;
  if (fresh.RAM != old.RAM) return false;
  if (fresh.ScreenCount != old.ScreenCount) return false;
  if (fresh.ScreenRes != old.ScreenRes) return false;
  if (fresh.CPU.size() != old.CPU.size()) return false;
  if (fresh.CPUArchitecture != old.CPUArchitecture) return false;
  if (fresh.GPU.size() != old.GPU.size()) return false;
  if (fresh.MACAddress.size() != old.MACAddress.size()) return false;
  if (fresh.UTCOffset != old.UTCOffset) return false;
  return false;  // CLRVersion
}

void SysInfo::UpdateSysInfoOnPrivacyModeChange(bool privacyModeOff) {
  std::lock_guard lock(FileLock());
  const SysInfoObj record = privacyModeOff ? GetSystemInformation() : PopulateEmptyInfo();
  WriteSysInfoFile(InfoFilePath(), record);
  UpdateLastSysInfoCheck();
}

void SysInfo::SerializeSysinfoObj(const SysInfoObj& record) {
  std::lock_guard lock(FileLock());
  WriteSysInfoFile(InfoFilePath(), record);
}

}  // namespace Quenwick::Tracker::SystemInfo
