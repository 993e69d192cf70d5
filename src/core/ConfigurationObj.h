#ifndef QUENWICK_CORE_CONFIGURATION_OBJ_H
#define QUENWICK_CORE_CONFIGURATION_OBJ_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "quenwick/Enums.h"
#include "quenwick/version.h"

namespace Quenwick::Tracker::Config {

// A date-time of the client state: an instant, or never set (written
// 0001-01-01T00:00:00).
using DateTime = std::optional<Platform::Instant>;

// Proxy settings: of the host (App's appProxy) and of the client state.
// The password is held only in its encrypted form and decrypted on every read.
class QWProxy {
 public:
  QWProxy() = default;
  QWProxy(const QWProxy& other);
  QWProxy& operator=(const QWProxy& other);

  std::string Address() const;
  void SetAddress(std::string address);
  std::string Username() const;
  void SetUsername(std::string username);
  std::string Password() const;                   // decrypts
  void SetPassword(const std::string& password);  // encrypts; "" stays ""

 private:
  mutable std::mutex guard;
  std::string address;
  std::string username;
  std::string encryptedPassword;
};

// One entry of the feature list: an event name and whether the server has it.
struct Feature {
  Feature() = default;
  Feature(std::string name, bool sent) : FeatureName(std::move(name)), Sent(sent) {}
  std::string FeatureName;
  bool Sent = false;
  bool operator==(const Feature&) const = default;
};

// The library's version, major.minor.build.
inline constexpr const char* kSdkVersionBase = QW_VERSION_STRING;
// Where a record made before the host named its server would call home; the
// host's URL replaces it when the record is created.
inline constexpr const char* kDefaultCallHomeUrl = "http://localhost/kt.req";

// Every persisted member of the client state, in file order, plus the members
// that are never written. A plain value: copy it to take a consistent snapshot.
struct ConfigurationValues {
  // Absent by default. A copy of the values shares the proxy object, which has a
  // lock of its own.
  std::shared_ptr<QWProxy> Proxy;
  std::string CallHomeUrl = kDefaultCallHomeUrl;
  QWPrivacyMode PrivacyMode = QWPrivacyMode::Off;
  std::int32_t FileSizeThresholdKB = 1024;
  bool LogFull = false;
  std::int32_t SystemInfoCheckTimeThreshold = 24;
  DateTime LastSystemInfoCheck;
  std::int64_t MTime = 0;
  std::int32_t ProductInfoSectionChange = 0;
  std::int32_t FTFlag = 1;
  std::int64_t SEQ = 0;
  DateTime LastVerCheck;
  std::int32_t VerCheckTimeThreshold = 30;
  DateTime LastMessageCheck;
  std::int32_t MessageCheckTimeThreshold = 1;  // never below 1
  DateTime LastSync;
  std::int32_t SyncTimeThreshold = 30;  // never below 30
  std::string ProdEdition;
  std::string SPUK;
  std::optional<std::string> CleanPUK;
  std::optional<std::string> PUK;
  std::optional<std::string> FingerPrint;
  std::string ProdBuildNum;
  std::string ProdVer;
  std::int32_t DebugEnabled = 0;
  std::string ProductLanguage;
  std::string ClientID;
  std::optional<std::string> SDKBuiltFor;
  // SDKVersion is computed from SDKBuiltFor (see ConfigurationObj::SDKVersion).
  std::optional<std::string> PRKExponent;
  std::optional<std::string> PRKModulus;
  std::optional<std::string> PRKp;
  std::optional<std::string> PRKq;
  std::optional<std::string> PRKdP;
  std::optional<std::string> PRKdQ;
  std::optional<std::string> PRKqInv;
  std::vector<Feature> FeatureList;
  std::vector<std::string> FeatureWhitelist;

  // Never written to the file. The web client's proxy is built from Proxy for
  // each request, so no second copy of it is kept here.
  std::string SessionID = "NA";
  std::string BuildKey;
};

// Brings the values in line with the record's invariants: SyncTimeThreshold
// never below 30, MessageCheckTimeThreshold never below 1.
void KeepInvariants(ConfigurationValues& values);

// The client state of this installation. Shared by all threads of the process:
// every accessor takes the object's own lock, so reads and writes never race.
// The feature list is guarded in addition by App's FTListLocker.
class ConfigurationObj {
 public:
  // The defaults; LastSync is the creation time minus 30 days.
  ConfigurationObj();
  explicit ConfigurationObj(ConfigurationValues values);

  ConfigurationValues Snapshot() const;
  // Runs `change` on the values under the object's lock (keep it short); the
  // invariants are restored before the lock is released, so no reader ever
  // sees a threshold below its floor.
  template <typename F>
  auto Update(F&& change) {
    std::lock_guard lock(guard);
    struct Restore {
      ConfigurationValues& v;
      std::atomic<std::uint64_t>& changes;
      ~Restore() {
        KeepInvariants(v);
        changes.fetch_add(1, std::memory_order_release);
      }
    } restore{values, changes};
    return change(values);
  }
  template <typename F>
  auto Read(F&& read) const {
    std::lock_guard lock(guard);
    return read(static_cast<const ConfigurationValues&>(values));
  }

  // Counts the changes so far (every Update and setter, whether or not it
  // changed a value): what was read while it stood at N is still current while
  // it stands at N. With Identity, lets a thread keep a copy between calls.
  std::uint64_t Changes() const noexcept { return changes.load(std::memory_order_acquire); }
  // Unique to this object in the process, never reused.
  std::uint64_t Identity() const noexcept { return identity; }
  // Read, and the count of changes the result belongs to.
  template <typename F>
  auto ReadCounted(F&& read) const {
    std::lock_guard lock(guard);
    return std::pair{read(static_cast<const ConfigurationValues&>(values)), changes.load(std::memory_order_relaxed)};
  }

  // The library's version and "." followed by SDKBuiltFor, or by "net" when it
  // is absent or empty ("2.6.3.net").
  std::string SDKVersion() const;
  static std::string SDKVersionFor(const std::optional<std::string>& sdkBuiltFor);

  // Setters that keep the invariants (also used when reading the file).
  void SetSyncTimeThreshold(std::int32_t minutes);
  void SetMessageCheckTimeThreshold(std::int32_t minutes);

 private:
  static std::uint64_t NextIdentity() noexcept;

  mutable std::mutex guard;
  ConfigurationValues values;
  std::atomic<std::uint64_t> changes{0};
  const std::uint64_t identity = NextIdentity();
};

// Values that a thread derives from the client state and keeps between calls:
// taken again only when the state changed or another state was loaded, so a
// thread that asks for them on every event mostly takes no lock.
template <typename T>
class CachedValues {
 public:
  // `derive` runs under the state's lock on a change, as a Read does.
  template <typename F>
  const T& Get(const ConfigurationObj& config, F&& derive) {
    if (!value || config.Identity() != identity || config.Changes() != seen) {
      auto [derived, changes] = config.ReadCounted(derive);
      value = std::move(derived);
      seen = changes;
      identity = config.Identity();
    }
    return *value;
  }

 private:
  std::optional<T> value;
  std::uint64_t identity = 0;
  std::uint64_t seen = 0;
};

// True while the server's mute period lasts: the current Unix time in
// milliseconds is not above the client state's MTime.
bool IsMuted(const ConfigurationObj& config);
// The same for a mute end (MTime) already read and the time `now`.
bool IsMutedAt(std::int64_t muteUntil, Platform::Instant now);

}  // namespace Quenwick::Tracker::Config

#endif  // QUENWICK_CORE_CONFIGURATION_OBJ_H
