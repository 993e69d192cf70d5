#ifndef QUENWICK_CONFIG_CONFIGURATION_H
#define QUENWICK_CONFIG_CONFIGURATION_H

#include <memory>
#include <string>

#include "config/ConfigurationObj.h"

namespace Quenwick::Tracker::Config {

// Brings the client state into memory and keeps it on disk (qwconfig.xml in the
// data folder), and keeps the time-threshold bookkeeping.
class Configuration {
 public:
  Configuration() = delete;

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
