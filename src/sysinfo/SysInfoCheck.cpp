// Change detection: when a machine description goes with a sync, and the
// rewrites of qwinfo.xml.
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "sysinfo/FingerPrint.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoFile.h"

namespace Quenwick::Tracker::SystemInfo {
namespace {

using Config::Configuration;

std::string InfoFilePath() { return FileHandler::PathOf(FileHandler::kInfoFile); }

}  // namespace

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
  return Configuration::ElapsedHoursSince(lastCheck) > threshold;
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
      Configuration::UpdateLastSysInfoCheck();
      return;
    }
    if (!CheckSysInfoThresholdExceeded()) return;
    SysInfoObj fresh = GetSystemInformation();
    if (!CompareSysInfo(fresh)) {
      slot = fresh;
      WriteSysInfoFile(path, fresh);
      UpdateFingerPrint(fresh);
    }
    Configuration::UpdateLastSysInfoCheck();
    return;
  }
  if (!CheckSysInfoThresholdExceeded()) return;
  slot = PopulateEmptyInfo();
  WriteSysInfoFile(path, *slot);
  Configuration::UpdateLastSysInfoCheck();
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
  Configuration::UpdateLastSysInfoCheck();
}

void SysInfo::SerializeSysinfoObj(const SysInfoObj& record) {
  std::lock_guard lock(FileLock());
  WriteSysInfoFile(InfoFilePath(), record);
}

}  // namespace Quenwick::Tracker::SystemInfo
