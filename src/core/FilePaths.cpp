#include <cstdint>

#include "core/AppState.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace Quenwick::Tracker {

std::string FileHandler::PathIn(const std::string& folder, const std::string& fileName) {
  return folder.empty() ? fileName : folder + fileName;
}

std::string FileHandler::PathOf(const std::string& fileName) {
  const auto settings = AppState::Get().Qwc();
  return PathIn(settings ? settings->FilePath() : std::string(), fileName);
}

std::string FileHandler::HashFolderText(const std::string& folder) {
  // FNV-1a over the folder's bytes: the same folder text gives the same value
  // in every process, on every run.
  std::uint32_t hash = 2166136261u;
  for (const char c : folder) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return std::to_string(static_cast<std::int32_t>(hash));
}

std::string FileHandler::HashFilePath() { return HashFolderText(Platform::ExecutableFolder()); }

void FileHandler::DeleteConfigandSysInfo() noexcept {
  try {
    const std::string infoPath = PathOf(kInfoFile);
    const std::string configPath = PathOf(kConfigFile);
    {
      Platform::NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
      Platform::RemoveFile(infoPath);
    }
    {
      Platform::NamedMutexLock configLock(Mutexes::FullName(Mutexes::kConfig));
      Platform::RemoveFile(configPath);
    }
  } catch (...) {
    // Silent by design: a failure on the first file skips the second.
  }
}

std::string FileHandler::getFilePath(FileLocation, const std::string&) { return {}; }

void FileHandler::getPathFromRegistry() {}

}  // namespace Quenwick::Tracker
