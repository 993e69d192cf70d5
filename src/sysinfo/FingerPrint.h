#ifndef QUENWICK_SYSINFO_FINGER_PRINT_H
#define QUENWICK_SYSINFO_FINGER_PRINT_H

#include <string>

#include "sysinfo/SysInfoObj.h"

// The installation's fingerprint: what ties the client state to this machine
// and this data folder.
namespace Quenwick::Tracker::SystemInfo {

// Base64 SHA-256 of the MAC addresses, the processors and the data folder (the
// program's folder when the host gave none).
std::string GetFingerPrint(const SysInfoObj& description);
// Recomputes the client state's fingerprint from `description` under the
// configuration mutex and saves the state. Does nothing without a loaded state.
void UpdateFingerPrint(const SysInfoObj& description);

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_FINGER_PRINT_H
