#ifndef QUENWICK_SYSINFO_CPU_OBJ_H
#define QUENWICK_SYSINFO_CPU_OBJ_H

#include <optional>
#include <string>

namespace Quenwick::Tracker::SystemInfo {

// A processor's maker, name and id. Part of the public surface of the machine
// description; nothing in the library fills it.
struct CPUObj {
  std::optional<std::string> Manufacturer;
  std::optional<std::string> Name;
  std::optional<std::string> PID;

  bool operator==(const CPUObj&) const = default;
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_CPU_OBJ_H
