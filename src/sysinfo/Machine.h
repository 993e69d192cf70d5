#ifndef QUENWICK_SYSINFO_MACHINE_H
#define QUENWICK_SYSINFO_MACHINE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sysinfo/QWTuple.h"

namespace Quenwick::Tracker::SystemInfo {

// A query the machine cannot answer at all.
class NotSupportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The machine queries of the collection, on top of Platform::MachineQueries.
// Each fails with an exception that its collection step catches.
class Machine {
 public:
  Machine() = delete;

  // Relation codes of the processor topology.
  enum LOGICAL_PROCESSOR_RELATIONSHIP : std::uint32_t {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
  };

  // One entry of the processor topology; only the relation is consulted.
  class ProcessorInfo {
   public:
    ProcessorInfo(LOGICAL_PROCESSOR_RELATIONSHIP relation, std::uint8_t flagBits, std::uint32_t mask)
        : relationship(relation), flags(flagBits), processorMask(mask) {}
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship() const { return relationship; }
    std::uint8_t Flags() const { return flags; }
    std::uint32_t ProcessorMask() const { return processorMask; }

   private:
    LOGICAL_PROCESSOR_RELATIONSHIP relationship;
    std::uint8_t flags;
    std::uint32_t processorMask;
  };

  enum class NetJoinStatus : std::int32_t {
    NetSetupUnknownStatus = 0,
    NetSetupUnjoined = 1,
    NetSetupWorkgroupName = 2,
    NetSetupDomainName = 3,
  };

  static constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
  static constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
  static constexpr std::uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
  static constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
  static constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
  static constexpr std::uint32_t ErrorSuccess = 0;

  // (physical processor packages, cores); a machine that reports cores but no
  // packages counts each core as one processor. Fails with NotSupportedError.
  static QWTuple<std::int32_t, std::int32_t> GetPhysicalProcessorCount();
  // The adapter name of each display output attached to the desktop.
  static std::vector<std::string> GetGPUList();
  // "00:1A:2B:3C:4D:5E" for each Ethernet interface, whatever its state.
  static std::vector<std::string> GetMacAddresses();
  static bool GetLidPresent();
  // 32 or 64 from the processor architecture, else 0.
  static std::uint16_t GetPlatform();
  // Fails with "Domain Info Get Failed" when the join status cannot be read.
  static bool IsInDomain();
  static bool Is64BitProcess();

 private:
  static std::vector<ProcessorInfo> GetProcessorInfo86();
  static std::vector<ProcessorInfo> GetProcessorInfo64();
  static std::vector<ProcessorInfo> GetProcessorInfo(const char* word);
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_MACHINE_H
