#include "sysinfo/FingerPrint.h"

#include <exception>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/Common.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace Quenwick::Tracker::SystemInfo {

std::string GetFingerPrint(const SysInfoObj& description) {
  std::string text;
  try {
    text += Common::FormatListToString(description.MACAddress);
    text += Common::FormatListToString(description.CPU);
    const auto settings = AppState::Get().Qwc();
    const std::string folder = settings ? settings->FilePath() : std::string();
    if (!folder.empty()) {
      text += folder;
    } else {
      std::string executable = Platform::ExecutableFolder();
      if (!executable.empty() && executable.size() > 1) executable.pop_back();
      text += !executable.empty() ? executable : Platform::FolderOf(Platform::ModuleFilePath());
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("GetFingerPrint", e.what());
  }
  return Common::HashSHA256(text);
}

void UpdateFingerPrint(const SysInfoObj& description) {
  auto record = AppState::Get().ConfigObj();
  if (!record) return;
  Platform::NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
  const std::string fingerPrint = GetFingerPrint(description);
  record->Update([&](Config::ConfigurationValues& v) { v.FingerPrint = fingerPrint; });
  Config::Configuration::SaveConfig(*record);
}

}  // namespace Quenwick::Tracker::SystemInfo
