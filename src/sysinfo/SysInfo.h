#ifndef QUENWICK_SYSINFO_SYS_INFO_H
#define QUENWICK_SYSINFO_SYS_INFO_H

#include <mutex>
#include <optional>

#include "sysinfo/SysInfoObj.h"

namespace Quenwick::Tracker::SystemInfo {

// Collects the machine description and decides when one goes to the server,
// keeping the last one in qwinfo.xml.
class SysInfo {
 public:
  SysInfo() = delete;

  // A fully collected record. Never fails: a step that fails writes its
  // diagnostic line and leaves its fields as the step's fall-back says.
  static SysInfoObj GetSystemInformation() noexcept;
  // The reduced record of a registration: the empty record with the word
  // length, the operating system and the cultures filled in. Also queues a
  // background write of it to qwinfo.xml.
  static SysInfoObj GetSystemInformationForNewReg() noexcept;
  // Every list ["NA"], every text "NA", every number 0, every flag false.
  static SysInfoObj PopulateEmptyInfo();

  // At a sync: leaves in `slot` (empty on entry) the record to send with it, or
  // leaves it empty. Failures of the file mutex reach the caller.
  static void CheckSystemInformation(std::optional<SysInfoObj>& slot);
  // Rewrites qwinfo.xml at once: a full record when `privacyModeOff`, else the
  // empty record; the last-check time starts again.
  static void UpdateSysInfoOnPrivacyModeChange(bool privacyModeOff);
  // True when `fresh` counts as equal to the stored record.
  static bool CompareSysInfo(const SysInfoObj& fresh);
  // Writes the record to qwinfo.xml (the background write of a registration).
  static void SerializeSysinfoObj(const SysInfoObj& record);
  // True when more hours than SystemInfoCheckTimeThreshold have passed since
  // LastSystemInfoCheck.
  static bool CheckSysInfoThresholdExceeded();

  // The process-wide lock of qwinfo.xml, held across each whole operation.
  static std::recursive_mutex& FileLock();
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_SYS_INFO_H
