/*
 * Moves the client state between App's in-memory record and its XML file, and keeps the clocks
 * that decide when a server check is due. File access runs under the configuration mutex, which is
 * found by name, and works on a snapshot or a freshly read record rather than on the live one. A
 * clock is set in memory first and then saved with the whole record; the elapsed-time functions
 * compare such a clock with now. Standard exceptions from file, key and clock updates end as log
 * lines and do not reach the caller.
 */
#include "config/Configuration.h"

#include "api/AppState.h"
#include "api/Mutexes.h"
#include "config/ConfigurationXml.h"
#include "log/FileHandler.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "transmit/Common.h"
#include "transmit/RsaKeyTexts.h"

namespace Quenwick::Tracker::Config {
namespace {

constexpr int kKeyBits = 1024;

std::string ConfigMutexName() { return Mutexes::FullName(Mutexes::kConfig); }

// Sets one clock of App's client state to now and saves the record.
void Stamp(const char* label, DateTime ConfigurationValues::*clock) noexcept {
  try {
    const auto config = AppState::Get().ConfigObj();
    if (!config) return;
    const Platform::Instant now = Platform::Clock::Current().Now();
    config->Update([&](ConfigurationValues& v) { v.*clock = now; });
    Configuration::SaveConfig(*config);
  } catch (const std::exception& e) {
    FileHandler::LogError(label, e.what());
  }
}

// A never-set clock stands for 0001-01-01T00:00:00 on the local wall clock.
Platform::Instant WallClockOf(const DateTime& clock) {
  using namespace std::chrono;
  if (!clock) return Platform::Instant(sys_days(std::chrono::year(1) / January / 1).time_since_epoch());
  return Platform::ToLocalWallClock(*clock);
}

double ElapsedSince(const DateTime& clock, double ticksPerUnit) {
  // Both ends must be on the local wall clock, because the value used for a never-set clock is
  // defined there.
  const Platform::Instant now = Platform::ToLocalWallClock(Platform::Clock::Current().Now());
  // The divisors treat one count as 100 ns: for 90 seconds the difference is 900000000, which
  // divided by 60 * 1e7 gives 1.5 minutes.
  return static_cast<double>((now - WallClockOf(clock)).count()) / ticksPerUnit;
}

}  // namespace

void Configuration::SaveConfig(const ConfigurationObj& record) noexcept {
  try {
    Platform::NamedMutexLock lock(ConfigMutexName());
    // The copy is taken after the mutex is gained, so changes made while waiting are written too,
    // and the record's own lock is not held during the file write.
    const auto document = ConfigurationDocument(record.Snapshot());
    Transmit::Common::SerializeObject(*document, FileHandler::PathOf(FileHandler::kConfigFile));
  } catch (const std::exception& e) {
    FileHandler::LogError("SaveConfig", e.what());
  }
}

std::shared_ptr<ConfigurationObj> Configuration::ReadConfigFile() {
  try {
    Platform::NamedMutexLock lock(ConfigMutexName());
    const std::string path = FileHandler::PathOf(FileHandler::kConfigFile);
    // No file is a new installation, not a failure worth a line.
    if (!Platform::FileExists(path)) return nullptr;
    const auto document = Transmit::Common::DeserializeObject(path);
    if (!document) return nullptr;
    return ConfigurationFromDocument(*document);
  } catch (const std::exception& e) {
    FileHandler::LogError("DeserializeObject", e.what());
    return nullptr;
  }
}

void Configuration::CreateKeyPair(ConfigurationObj& record) noexcept {
  try {
    const Transmit::PrivateKeyTexts key = Transmit::GenerateKeyTexts(kKeyBits);
    // All key members change in one update, so no reader meets parts of two keys; if the
    // generation throws, the old key stays.
    record.Update([&](ConfigurationValues& v) {
      v.PRKExponent = key.exponent;
      v.PRKModulus = key.modulus;
      v.PRKp = key.p;
      v.PRKq = key.q;
      v.PRKdP = key.dP;
      v.PRKdQ = key.dQ;
      v.PRKqInv = key.qInv;
      v.PUK = key.modulus;
      v.CleanPUK = key.modulus;
    });
  } catch (const std::exception& e) {
    FileHandler::LogError("CreateKeyPair", e.what());
  }
}

void Configuration::UpdateLastCallHome() noexcept { Stamp("UpdateLastCallHome", &ConfigurationValues::LastSync); }

void Configuration::UpdateLastSysInfoCheck() noexcept {
  Stamp("UpdateLastSysInfoCheck", &ConfigurationValues::LastSystemInfoCheck);
}

void Configuration::UpdateLastMessageCheck() noexcept {
  Stamp("UpdateLastMessageCheck", &ConfigurationValues::LastMessageCheck);
}

void Configuration::UpdateLastVersionCheck() noexcept {
  Stamp("UpdateLastVersionCheck", &ConfigurationValues::LastVerCheck);
}

void Configuration::UpdateThresholdFromFile() {
  try {
    // ReadConfigFile takes the same mutex again on this thread, so this code relies on the named
    // lock being re-entrant.
    Platform::NamedMutexLock lock(ConfigMutexName());
    const auto fromFile = ReadConfigFile();
    const auto config = AppState::Get().ConfigObj();
    if (!fromFile || !config) return;
    const DateTime lastSync = fromFile->Read([](const ConfigurationValues& v) { return v.LastSync; });
    config->Update([&](ConfigurationValues& v) { v.LastSync = lastSync; });
  } catch (const std::exception& e) {
    FileHandler::LogError("UpdateThresholdFromFile", e.what());
  }
}

double Configuration::ElapsedMinutesSince(const DateTime& clock) { return ElapsedSince(clock, 60.0 * 1e7); }

double Configuration::ElapsedSecondsSince(const DateTime& clock) { return ElapsedSince(clock, 1e7); }

double Configuration::ElapsedHoursSince(const DateTime& clock) { return ElapsedSince(clock, 3600.0 * 1e7); }

}  // namespace Quenwick::Tracker::Config
