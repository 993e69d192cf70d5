#include "core/ConfigurationObj.h"

#include <algorithm>

namespace Quenwick::Tracker::Config {

ConfigurationObj::ConfigurationObj() { values.LastSync = Platform::Clock::Current().Now() - std::chrono::days(30); }

void KeepInvariants(ConfigurationValues& v) {
  v.SyncTimeThreshold = std::max(v.SyncTimeThreshold, 30);
  v.MessageCheckTimeThreshold = std::max(v.MessageCheckTimeThreshold, 1);
}

ConfigurationObj::ConfigurationObj(ConfigurationValues initial) : values(std::move(initial)) { KeepInvariants(values); }

std::uint64_t ConfigurationObj::NextIdentity() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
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
  values.SyncTimeThreshold = minutes;
  KeepInvariants(values);
  changes.fetch_add(1, std::memory_order_release);
}

void ConfigurationObj::SetMessageCheckTimeThreshold(std::int32_t minutes) {
  std::lock_guard lock(guard);
  values.MessageCheckTimeThreshold = minutes;
  KeepInvariants(values);
  changes.fetch_add(1, std::memory_order_release);
}

bool IsMuted(const ConfigurationObj& config) {
  const std::int64_t muteUntil = config.Read([](const ConfigurationValues& v) { return v.MTime; });
  return IsMutedAt(muteUntil, Platform::Clock::Current().Now());
}

bool IsMutedAt(std::int64_t muteUntil, Platform::Instant now) {
  using namespace std::chrono;
  return !(duration_cast<milliseconds>(now.time_since_epoch()).count() > muteUntil);
}

}  // namespace Quenwick::Tracker::Config
