#include "config/ConfigurationObj.h"

#include <algorithm>

namespace Quenwick::Tracker::Config {

ConfigurationObj::ConfigurationObj() {
  values.LastSync = Platform::Clock::Current().Now() - std::chrono::days(30);
}

ConfigurationObj::ConfigurationObj(ConfigurationValues initial) : values(std::move(initial)) {
  values.SyncTimeThreshold = std::max(values.SyncTimeThreshold, 30);
  values.MessageCheckTimeThreshold = std::max(values.MessageCheckTimeThreshold, 1);
}

ConfigurationValues ConfigurationObj::Snapshot() const {
  std::lock_guard lock(guard);
  return values;
}

std::string ConfigurationObj::SDKVersionFor(const std::optional<std::string>& sdkBuiltFor) {
  const std::string suffix = sdkBuiltFor && !sdkBuiltFor->empty() ? *sdkBuiltFor : "net";
  return std::string(kSdkVersionBase) + "." + suffix;
}

std::string ConfigurationObj::SDKVersion() const {
  std::lock_guard lock(guard);
  return SDKVersionFor(values.SDKBuiltFor);
}

void ConfigurationObj::SetSyncTimeThreshold(std::int32_t minutes) {
  std::lock_guard lock(guard);
  values.SyncTimeThreshold = std::max(minutes, 30);
}

void ConfigurationObj::SetMessageCheckTimeThreshold(std::int32_t minutes) {
  std::lock_guard lock(guard);
  values.MessageCheckTimeThreshold = std::max(minutes, 1);
}

}  // namespace Quenwick::Tracker::Config
