#ifndef QUENWICK_SYSINFO_SYS_INFO_OBJ_H
#define QUENWICK_SYSINFO_SYS_INFO_OBJ_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quenwick::Tracker::SystemInfo {

// The description of the machine, sent with a sync and kept in qwinfo.xml. The
// members are declared in the file's order. A new record has empty lists,
// absent texts, zero numbers and false flags.
struct SysInfoObj {
  std::vector<std::string> CLRVersion;  // "version servicepack" per installed runtime
  double UTCOffset = 0.0;               // hours east of Greenwich, daylight saving included
  std::uint16_t CPUArchitecture = 0;    // 32, 64 or 0
  std::int32_t OsWordLength = 0;        // 32, 64 or 0
  std::int32_t CoreCount = 0;
  std::int32_t ProcessorCount = 0;  // physical packages
  bool LidPresent = false;
  bool HasBattery = false;
  bool PartOfDomain = false;
  std::int32_t ScreenCount = 0;
  std::int32_t CurrentUICulture = 0;  // LCID
  std::int32_t CurrentCulture = 0;    // LCID
  std::optional<std::string> RAM;     // MiB, decimal digits
  std::optional<std::string> OS;
  std::vector<std::string> MACAddress;
  std::vector<std::string> CPU;  // one entry: vendor, a blank, the name
  std::vector<std::string> GPU;  // one entry per output attached to the desktop
  std::optional<std::string> ScreenRes;

  bool operator==(const SysInfoObj&) const = default;
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_SYS_INFO_OBJ_H
