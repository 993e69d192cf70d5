#ifndef QUENWICK_CONFIG_CONFIGURATION_H
#define QUENWICK_CONFIG_CONFIGURATION_H

#include <memory>
#include <string>

#include "config/ConfigurationObj.h"
#include "quenwick/QWConfig.h"

namespace Quenwick::Tracker::SystemInfo {
struct SysInfoObj;
}

namespace Quenwick::Tracker::Config {

// Brings the client state into memory and keeps it on disk (qwconfig.xml in the
// data folder), and keeps the time-threshold bookkeeping.
class Configuration {
 public:
  Configuration() = delete;

  // The loader: holds the start mutex for its whole run; reads qwconfig.xml or
  // makes a new installation (new record and key pair, registration), brings the
  // record in line with the host's settings, fills in a missing fingerprint,
  // sets up session timing and writes the first lines. Ends with the start
  // status OK unless the registration failed.
  static void LoadConfig(std::shared_ptr<QWConfig> settings) noexcept;
  // A new record from the host's settings (not saved).
  static std::shared_ptr<ConfigurationObj> CreateConfig(const QWConfig& settings);
  // Copies changed host settings into the client state (and applies a changed
  // privacy mode); saves when anything changed. Failures reach the caller.
  static void UpdateConfig(const QWConfig& settings);
  // Base64 SHA-256 of the MAC addresses, the processors and the data folder.
  static std::string GetFingerPrint(const SystemInfo::SysInfoObj& description);
  static void UpdateFingerPrint(const SystemInfo::SysInfoObj& description);

  // The sync jobs: sync when the sync threshold has passed since the last sync
  // (the first two), or at once (after a server-ordered flush). Never while muted.
  static void CheckCallHomeThresholdExceeded() noexcept;
  static void CollectSysInfoAndSync() noexcept;
  static void CollectSysInfoAndSyncAfterFlush() noexcept;
  // The on-demand checks, asking the server only when their threshold has passed.
  static std::int32_t CheckMessageCheckExceeded(std::string& message, MessageType& returnedType,
                                                MessageType acceptOnlyType);
  static VersionCheckReturn CheckVersionCheckExceeded(std::string& internalNewVersion,
                                                      std::string& userFriendlyNewVersion, std::string& downloadURL,
                                                      std::string& changelogURL);

  // Writes the record to qwconfig.xml under the configuration mutex, replacing
  // the whole file. A failure is written as a "SaveConfig" diagnostic line.
  static void SaveConfig(const ConfigurationObj& record) noexcept;
  // Reads qwconfig.xml under the configuration mutex; nullptr when there is no
  // file or it cannot be read as a client state.
  static std::shared_ptr<ConfigurationObj> ReadConfigFile();

  // Generates a 1024-bit RSA key pair (exponent 65537) into the record's key
  // members; not saved here. A failure is a "CreateKeyPair" diagnostic line.
  static void CreateKeyPair(ConfigurationObj& record) noexcept;

  // Each sets its clock in App's client state to now (local) and saves.
  static void UpdateLastCallHome() noexcept;
  static void UpdateLastSysInfoCheck() noexcept;
  static void UpdateLastMessageCheck() noexcept;
  static void UpdateLastVersionCheck() noexcept;
  // Copies LastSync from the file into App's client state (and nothing else),
  // so that a sync made by another process is seen.
  static void UpdateThresholdFromFile();

  // Elapsed time since a clock of the client state, in fractional units,
  // measured on the local wall clock (a never-set clock is far in the past).
  static double ElapsedMinutesSince(const DateTime& clock);
  static double ElapsedSecondsSince(const DateTime& clock);
  static double ElapsedHoursSince(const DateTime& clock);
};

}  // namespace Quenwick::Tracker::Config

#endif  // QUENWICK_CONFIG_CONFIGURATION_H
