#include "sysinfo/SysInfoFile.h"

#include <exception>
#include <system_error>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Tracker::SystemInfo {

// Diagnostic lines are written after the sysinfo mutex is released, so that the
// debug mutex is always taken alone.

std::optional<SysInfoObj> ReadSysInfoFile(const std::string& path) {
  std::string failure;
  {
    Platform::NamedMutexLock lock(Mutexes::FullName(Mutexes::kSysInfo));
    try {
      const auto text = Platform::ReadWholeFile(path);
      if (!text) throw std::runtime_error("Could not find file '" + path + "'.");
      return SysInfoXml::FromFileText(*text);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "Unknown failure";
    }
  }
  FileHandler::LogError("DeserializeObject", failure);
  return std::nullopt;
}

void WriteSysInfoFile(const std::string& path, const SysInfoObj& record) {
  // The text is built before locking, so others wait only for the file write.
  const std::string text = SysInfoXml::ToFileText(record);
  std::string failure;
  bool refused = false;
  {
    Platform::NamedMutexLock lock(Mutexes::FullName(Mutexes::kSysInfo));
    try {
      Platform::WriteFileAtomically(path, text);
      return;
    } catch (const std::system_error& error) {
      // std::system_error derives from std::exception, so its handler must stand first for a
      // refusal to be recognised.
      refused = Platform::IsAccessDenied(error);
      failure = error.what();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (refused) {
    AppState::Get().SetConfigObj(nullptr);
  } else {
    FileHandler::LogError("SerializeObject", failure);
  }
}

}  // namespace Quenwick::Tracker::SystemInfo
