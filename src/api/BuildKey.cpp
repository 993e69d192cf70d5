// The build key: the library's link time as a local date-time text.
#include <cstring>
#include <stdexcept>

#include "api/AppInternals.h"
#include "core/FileHandler.h"
#include "platform/FileSystem.h"
#include "platform/ModuleHeader.h"
#include "platform/Paths.h"

namespace Quenwick::Tracker::AppInternals {

Platform::Instant RetrieveLinkerTimestamp() {
  try {
    std::string header(Platform::kModuleHeaderBytes, '\0');
    try {
      const std::string prefix = Platform::ReadFilePrefix(Platform::ModuleFilePath(), Platform::kModuleHeaderBytes);
      std::memcpy(header.data(), prefix.data(), prefix.size());
    } catch (const std::exception& e) {
      // Going on with the zero-filled buffer yields the epoch plus the offset.
      FileHandler::LogError("RetrieveLinkerTimestamp Get File Stream", e.what());
    }
    const Platform::Instant linked{std::chrono::seconds(Platform::LinkTimeFromModuleHeader(header))};
    const auto offset = Platform::Clock::Current().UtcOffsetAt(linked);
    // Whole hours only: the minutes of the offset are dropped.
    return linked + std::chrono::duration_cast<std::chrono::hours>(offset);
  } catch (const std::exception& e) {
    FileHandler::LogError("RetrieveLinkerTimestamp", e.what());
    return Platform::MinDateTime();
  }
}

std::string BuildKeyText(Platform::Instant linkTime) {
  std::string key = Platform::FormatSortable(linkTime);
  // A 19-character date-time such as 0001-01-01T00:00:00 gains five zeros; a longer text would be
  // cut to 24.
  key.resize(24, '0');
  return key;
}

}  // namespace Quenwick::Tracker::AppInternals
