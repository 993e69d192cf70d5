#ifndef QUENWICK_PLATFORM_MACHINE_QUERIES_H
#define QUENWICK_PLATFORM_MACHINE_QUERIES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quenwick::Platform {

// Relation of one processor topology entry, with the codes of the processor
// topology the machine description is defined by.
enum class ProcessorRelation : std::uint32_t {
  ProcessorCore = 0,
  NumaNode = 1,
  Cache = 2,
  ProcessorPackage = 3,
};

struct ProcessorTopologyEntry {
  ProcessorRelation relationship = ProcessorRelation::ProcessorCore;
  std::uint8_t flags = 0;
  std::uint32_t processorMask = 0;
};

// One read of the processor topology. The read is a size probe followed by the
// read proper; each stage reports how it ended, so that the caller can word the
// failure of each stage.
struct ProcessorTopologyRead {
  inline static constexpr std::uint32_t kInsufficientBuffer = 122;

  // The probe without a buffer succeeded, which it never should.
  bool sizeProbeSucceeded = false;
  // Error code of the probe; kInsufficientBuffer when it went as expected.
  std::uint32_t sizeProbeError = kInsufficientBuffer;
  bool readSucceeded = true;
  std::uint32_t readError = 0;
  std::vector<ProcessorTopologyEntry> entries;
};

// Version of the operating system, with its service-pack text ("" when none).
struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::string servicePack;
};

// Processor architecture codes as the machine description reports them.
inline constexpr std::uint16_t kArchitectureIntel = 0;
inline constexpr std::uint16_t kArchitectureIA64 = 6;
inline constexpr std::uint16_t kArchitectureAMD64 = 9;
inline constexpr std::uint16_t kArchitectureARM64 = 12;
inline constexpr std::uint16_t kArchitectureUnknown = 0xFFFF;

// Vendor and model name of the first processor; absent when the machine does not
// name them.
struct ProcessorIdentity {
  std::optional<std::string> vendor;
  std::optional<std::string> name;
};

// One display output of a graphics adapter.
struct DisplayOutput {
  std::string description;  // the adapter's name
  bool attachedToDesktop = false;
};

enum class NetworkInterfaceKind { Ethernet, Wireless, Loopback, Tunnel, Virtual, Other };

struct NetworkInterface {
  NetworkInterfaceKind kind = NetworkInterfaceKind::Other;
  std::vector<std::uint8_t> physicalAddress;  // empty when it has none
};

// Directory membership codes of the machine description.
enum class JoinStatus : std::int32_t { Unknown = 0, Unjoined = 1, WorkgroupName = 2, DomainName = 3 };

struct DomainJoin {
  std::uint32_t resultCode = 0;  // 0 when the status could be read
  JoinStatus status = JoinStatus::Unknown;
};

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Monitor {
  ScreenSize size;
  bool primary = false;
};

// The operating system's own description of itself; opening it may fail as a whole.
class OsInformation {
 public:
  virtual ~OsInformation() = default;
  // The full name; the part after a first '|' is not the name.
  virtual std::string Name() const = 0;
  virtual std::uint64_t TotalPhysicalMemoryBytes() const = 0;
};

// The queries the machine description is collected from. Each may throw a
// std::exception whose message says what failed. One current instance serves the
// process; tests install a machine of their own.
class MachineQueries {
 public:
  virtual ~MachineQueries() = default;

  virtual ProcessorTopologyRead ReadProcessorTopology() const = 0;
  virtual ProcessorIdentity ReadProcessorIdentity() const = 0;
  virtual OsVersion OperatingSystemVersion() const = 0;
  // Architecture code: of the machine itself when `native`, else as the process sees it.
  virtual std::uint16_t ProcessorArchitecture(bool native) const = 0;
  // The process's pointer width in bytes.
  virtual std::size_t PointerWidth() const = 0;
  // A 32-bit process that runs on a 64-bit system.
  virtual bool RunsEmulatedOn64BitSystem() const = 0;

  // Every display output, in the machine's order.
  virtual std::vector<DisplayOutput> DisplayOutputs() const = 0;
  // Every network interface, in the machine's order, whatever its state.
  virtual std::vector<NetworkInterface> NetworkInterfaces() const = 0;
  virtual bool LidPresent() const = 0;
  virtual bool BatteryDevicePresent() const = 0;
  virtual DomainJoin DomainJoinStatus() const = 0;

  // Keys of the installed runtime versions, in the machine's order; a version
  // key is named "v" followed by the version.
  virtual std::vector<std::string> RuntimeVersionKeys() const = 0;
  // The service-pack number of one key; absent when it has none.
  virtual std::optional<std::int32_t> RuntimeServicePack(const std::string& key) const = 0;

  virtual std::unique_ptr<OsInformation> OpenOsInformation() const = 0;

  // Locale identifiers (LCIDs) of the formatting and the user-interface culture.
  virtual std::int32_t FormattingCultureLcid() const = 0;
  virtual std::int32_t UserInterfaceCultureLcid() const = 0;

  // Size of the primary screen ({0, 0} without one), every monitor in the
  // machine's order, and their number.
  virtual ScreenSize PrimaryScreenSize() const = 0;
  virtual std::vector<Monitor> Monitors() const = 0;
  virtual std::int32_t MonitorCount() const = 0;

  // Offset of local time from UTC now, daylight saving included.
  virtual std::chrono::seconds UtcOffset() const = 0;

  static const MachineQueries& Current();
  // Replaces the machine for tests; nullptr restores the real one.
  static void SetForTesting(const MachineQueries* machine);
};

// The machine the process runs on.
const MachineQueries& SystemMachineQueries();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_MACHINE_QUERIES_H
