#ifndef QUENWICK_CORE_MUTEXES_H
#define QUENWICK_CORE_MUTEXES_H

#include <cstdint>
#include <string>

namespace Quenwick::Tracker::Mutexes {

// The seven machine-wide mutexes. A full name is the literal followed directly
// by the folder hash (App's HashedFilePath; empty before the first Start).
// Order: start, then configuration or sync; sync, then configuration; log, then
// configuration; the debug mutex last and alone.
inline constexpr const char* kConfig = "Global\\QuenwickConfigMutex";
inline constexpr const char* kStart = "Global\\QuenwickStartMutex";
inline constexpr const char* kDebug = "Global\\QuenwickDebugMutex";
inline constexpr const char* kLog = "Global\\QuenwickLogMutex";
inline constexpr const char* kSync = "Global\\QuenwickSyncMutex";
inline constexpr const char* kConfigChange = "Global\\QuenwickConfigChangeMutex";
inline constexpr const char* kSysInfo = "Global\\QuenwickSysInfoMutex";

std::string FullName(const char* literal);

// Writes what the platform had to say about the named mutexes (for example
// that they are this user's alone) as "NamedMutex" diagnostic lines, once each.
void WriteNotes() noexcept;

// The access rule every named mutex carries: the world ("Everyone") gets full
// control (mask 0x1F0001), access type allow. The POSIX lock files apply it as
// read and write for every user.
struct MutexAccessRule {
  std::string identity = "Everyone";
  std::uint32_t rights = 0x1F0001;
  std::string accessType = "allow";
};
struct MutexSecurity {
  MutexAccessRule rule;
};
// Built on first use and then reused.
const MutexSecurity& SecuritySettings();

}  // namespace Quenwick::Tracker::Mutexes

#endif  // QUENWICK_CORE_MUTEXES_H
