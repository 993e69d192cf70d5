#ifndef QUENWICK_SYSINFO_SYS_INFO_HOOKS_H
#define QUENWICK_SYSINFO_SYS_INFO_HOOKS_H

#include <functional>

#include "sysinfo/SysInfoObj.h"

namespace Quenwick::Tracker::SystemInfo {

// What the checks hand over to the client state: recomputing the fingerprint
// from a record, and recording the time of a check. The client state installs
// them; tests replace them to see what a check asked for. An empty entry does
// nothing. Set them before the library runs; they are read without a lock.
struct SysInfoHooks {
  std::function<void(const SysInfoObj&)> updateFingerPrint;
  std::function<void()> updateLastSysInfoCheck;

  static SysInfoHooks& Get();
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_SYS_INFO_HOOKS_H
