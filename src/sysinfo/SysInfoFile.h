#ifndef QUENWICK_SYSINFO_SYS_INFO_FILE_H
#define QUENWICK_SYSINFO_SYS_INFO_FILE_H

#include <optional>
#include <string>

#include "sysinfo/SysInfoObj.h"

namespace Quenwick::Tracker::SystemInfo {

// The two single accesses to qwinfo.xml, each under the machine-wide sysinfo
// mutex, released right after it on every path. Failures of the mutex itself
// reach the caller; every other failure is handled here.

// The stored record; none when the file is missing or cannot be read as a
// record (written as a "DeserializeObject" diagnostic line).
std::optional<SysInfoObj> ReadSysInfoFile(const std::string& path);
// Replaces the file atomically. A refused write discards the loaded client
// state, as every record writer of the library does; any other failure is a
// "SerializeObject" diagnostic line.
void WriteSysInfoFile(const std::string& path, const SysInfoObj& record);

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_SYS_INFO_FILE_H
