#include "config/Configuration.h"

#include <mutex>

#include "config/ConfigurationFile.h"
#include "config/ConfigurationXml.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "core/Mutexes.h"
#include "core/RsaKeyTexts.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"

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
  if (!clock) return Platform::MinDateTime();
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

// The LastSync of the state file as last read, and the file's stamp then: while
// the stamp stays the same, the threshold check needs neither the mutex nor the
// parse (nor the private key's unsealing) to know the file's LastSync.
struct LastSyncCache {
  std::mutex guard;
  std::string path;
  std::optional<Platform::FileStamp> stamp;
  DateTime lastSync;
};

LastSyncCache& SharedLastSyncCache() {
  static LastSyncCache* cache = new LastSyncCache();  // never destroyed: pool threads may outlive statics
  return *cache;
}

}  // namespace

std::shared_ptr<ConfigurationObj> Configuration::CreateConfig(const QWConfig& settings) {
  auto record = std::make_shared<ConfigurationObj>();
  try {
    auto& app = AppState::Get();
    app.SetProductID(settings.ProductID());
    const auto proxy = app.AppProxy();
    const bool useProxy = proxy && !proxy->Address().empty();
    const Platform::Instant now = Platform::Clock::Current().Now();
    record->Update([&](ConfigurationValues& v) {
      v.ProdEdition = settings.ProductEdition();
      v.BuildKey = settings.BuildKey().value_or(std::string());
      v.ProdBuildNum = settings.ProductBuildNumber();
      v.LastSync = now - std::chrono::days(30);
      v.PrivacyMode = settings.PrivacyMode();
      v.CallHomeUrl = settings.URL();
      v.ProdVer = settings.ProductVersion();
      v.SDKBuiltFor = settings.SDKBuiltFor();
      v.ProductInfoSectionChange = 1;
      v.ProductLanguage = settings.ProductLanguage();
      // The host's own proxy object: later SetProxy calls change the record too.
      if (useProxy) v.Proxy = proxy;
    });
  } catch (const std::exception& e) {
    FileHandler::LogError("CreateConfig", e.what());
  }
  return record;
}

std::optional<QWPrivacyMode> Configuration::UpdateConfig(const QWConfig& settings) {
  auto& app = AppState::Get();
  auto record = app.ConfigObj();
  if (!record) return std::nullopt;
  bool changed = false;
  std::optional<QWPrivacyMode> newMode;
  const std::string productID = settings.ProductID();
  if (productID != app.ProductID()) {
    app.SetProductID(productID);
    changed = true;
  }
  record->Update([&](ConfigurationValues& v) {
    v.SDKBuiltFor = settings.SDKBuiltFor();
    const auto buildKey = settings.BuildKey();
    if (buildKey && *buildKey != v.BuildKey) {
      v.BuildKey = *buildKey;
      v.ProductInfoSectionChange = 1;
      changed = true;
    }
    auto takeOver = [&](std::string& field, const std::string& value) {
      if (field != value) {
        field = value;
        v.ProductInfoSectionChange = 1;
        changed = true;
      }
    };
    takeOver(v.ProdVer, settings.ProductVersion());
    takeOver(v.ProdBuildNum, settings.ProductBuildNumber());
    takeOver(v.ProductLanguage, settings.ProductLanguage());
    takeOver(v.ProdEdition, settings.ProductEdition());
    if (v.PrivacyMode != settings.PrivacyMode()) {
      v.PrivacyMode = settings.PrivacyMode();
      newMode = v.PrivacyMode;
      changed = true;
    }
    // A stored URL (from the creation or the server) is never replaced by the host's.
    if (v.CallHomeUrl.empty() && v.CallHomeUrl != settings.URL()) {
      v.CallHomeUrl = settings.URL();
      changed = true;
    }
  });
  if (changed) SaveConfig(*record);
  return newMode;
}

void Configuration::SaveConfig(const ConfigurationObj& record) noexcept {
  try {
    Platform::NamedMutexLock lock(ConfigMutexName());
    const auto document = ConfigurationDocument(record.Snapshot());
    SerializeObject(*document, FileHandler::PathOf(FileHandler::kConfigFile));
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
    const auto document = DeserializeObject(path);
    if (!document) return nullptr;
    return ConfigurationFromDocument(*document);
  } catch (const std::exception& e) {
    FileHandler::LogError("DeserializeObject", e.what());
    return nullptr;
  }
}

void Configuration::CreateKeyPair(ConfigurationObj& record) noexcept {
  try {
    const PrivateKeyTexts key = GenerateKeyTexts(kKeyBits);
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
    const auto config = AppState::Get().ConfigObj();
    if (!config) return;
    const std::string path = FileHandler::PathOf(FileHandler::kConfigFile);
    auto& cache = SharedLastSyncCache();
    const auto stamp = Platform::StampOf(path);
    if (!stamp) return;  // no file: nothing to take over, as before
    DateTime lastSync;
    bool known = false;
    {
      std::lock_guard lock(cache.guard);
      if (cache.stamp == stamp && cache.path == path) {
        lastSync = cache.lastSync;
        known = true;
      }
    }
    if (!known) {
      Platform::NamedMutexLock lock(ConfigMutexName());
      // Taken under the mutex, before the read: every writer replaces the file
      // under it, so the stamp belongs to the content read.
      const auto readStamp = Platform::StampOf(path);
      const auto fromFile = ReadConfigFile();
      if (!fromFile) return;
      lastSync = fromFile->Read([](const ConfigurationValues& v) { return v.LastSync; });
      std::lock_guard cacheLock(cache.guard);
      cache.path = path;
      cache.stamp = readStamp;
      cache.lastSync = lastSync;
    }
    config->Update([&](ConfigurationValues& v) { v.LastSync = lastSync; });
  } catch (const std::exception& e) {
    FileHandler::LogError("UpdateThresholdFromFile", e.what());
  }
}

double Configuration::ElapsedMinutesSince(const DateTime& clock) { return ElapsedSince(clock, 60.0 * 1e7); }

double Configuration::ElapsedSecondsSince(const DateTime& clock) { return ElapsedSince(clock, 1e7); }

double Configuration::ElapsedHoursSince(const DateTime& clock) { return ElapsedSince(clock, 3600.0 * 1e7); }

}  // namespace Quenwick::Tracker::Config
