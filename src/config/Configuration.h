#ifndef QUENWICK_CONFIG_CONFIGURATION_H
#define QUENWICK_CONFIG_CONFIGURATION_H

#include <memory>
#include <optional>
#include <string>

#include "core/ConfigurationObj.h"
#include "quenwick/QWConfig.h"

namespace Quenwick::Tracker::Config {

// Keeps the client state on disk (qwconfig.xml in the data folder), makes new
// records and keeps the time-threshold bookkeeping. What is done with the state
// (loading it at start, syncing when a threshold passes) lies above: the loader
// in api/ConfigurationLoader.h, the sync jobs in transmit/SyncJobs.h.
class Configuration {
 public:
  Configuration() = delete;

  // A new record from the host's settings (not saved).
  static std::shared_ptr<ConfigurationObj> CreateConfig(const QWConfig& settings);
  // Copies changed host settings into App's client state and saves when
  // anything changed. Returns the privacy mode when it changed, for the caller
  // to apply to the event log and the machine description. Failures reach the
  // caller.
  static std::optional<QWPrivacyMode> UpdateConfig(const QWConfig& settings);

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
  // so that a sync made by another process is seen. The file is read (under
  // the configuration mutex) only when its stamp differs from the one of the
  // last read; otherwise the LastSync of that read is used, at the cost of one
  // system call.
  static void UpdateThresholdFromFile();

  // Elapsed time since a clock of the client state, in fractional units,
  // measured on the local wall clock (a never-set clock is far in the past).
  static double ElapsedMinutesSince(const DateTime& clock);
  static double ElapsedSecondsSince(const DateTime& clock);
  static double ElapsedHoursSince(const DateTime& clock);
};

}  // namespace Quenwick::Tracker::Config

#endif  // QUENWICK_CONFIG_CONFIGURATION_H
