#include "sysinfo/Machine.h"

#include <initializer_list>
#include <tuple>

#include "core/AsciiCase.h"
#include "platform/MachineQueries.h"

namespace Quenwick::Tracker::SystemInfo {
namespace {

const Platform::MachineQueries& Queries() { return Platform::MachineQueries::Current(); }

// Joins the items with ", " inside the parentheses, so the label, process word and error code read
// as one message.
[[noreturn]] void FailWith(std::initializer_list<std::string> items) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  throw NotSupportedError("GetPhysicalProcessorCount unexpectedly failed (" + joined + ")");
}

// The processor topology API exists from version 5.1.2600 with its third
// service pack on.
void RequireTopologySupport() {
  static const char* kUnsupported = "GetPhysicalProcessorCount is not supported on this operating system.";
  const Platform::OsVersion version = Queries().OperatingSystemVersion();
  if (std::tie(version.major, version.minor, version.build) < std::make_tuple(5u, 1u, 2600u)) {
    throw NotSupportedError(kUnsupported);
  }
  if (version.major == 5 && version.minor == 1 && !EqualsIgnoringAsciiCase(version.servicePack, "Service Pack 3")) {
    throw NotSupportedError(kUnsupported);
  }
}

}  // namespace

bool Machine::Is64BitProcess() { return Queries().PointerWidth() == 8; }

std::vector<Machine::ProcessorInfo> Machine::GetProcessorInfo86() { return GetProcessorInfo("x86"); }
std::vector<Machine::ProcessorInfo> Machine::GetProcessorInfo64() { return GetProcessorInfo("x64"); }

std::vector<Machine::ProcessorInfo> Machine::GetProcessorInfo(const char* word) {
  const Platform::ProcessorTopologyRead read = Queries().ReadProcessorTopology();
  // The size probe is expected to fail with ERROR_INSUFFICIENT_BUFFER, which is how the call
  // reports the space it needs. A probe that succeeds is therefore an error too.
  if (read.sizeProbeSucceeded) FailWith({"GetLogicalProcessorInformation failed.", word});
  if (read.sizeProbeError != ERROR_INSUFFICIENT_BUFFER) {
    FailWith({"Insufficient space in the buffer.", word, std::to_string(read.sizeProbeError)});
  }
  if (!read.readSucceeded) FailWith({"GetLogicalProcessorInformation failed", word, std::to_string(read.readError)});
  std::vector<ProcessorInfo> entries;
  entries.reserve(read.entries.size());
  for (const auto& entry : read.entries) {
    entries.emplace_back(static_cast<LOGICAL_PROCESSOR_RELATIONSHIP>(entry.relationship), entry.flags,
                         entry.processorMask);
  }
  return entries;
}

QWTuple<std::int32_t, std::int32_t> Machine::GetPhysicalProcessorCount() {
  const bool is64 = Is64BitProcess();
  // Only a 32-bit process is checked for version support; a 64-bit one goes straight to the read.
  if (!is64) RequireTopologySupport();
  const auto entries = is64 ? GetProcessorInfo64() : GetProcessorInfo86();
  const auto countOf = [&entries](LOGICAL_PROCESSOR_RELATIONSHIP relation) {
    return static_cast<std::int32_t>(std::count_if(
        entries.begin(), entries.end(), [relation](const ProcessorInfo& e) { return e.Relationship() == relation; }));
  };
  const std::int32_t cores = countOf(RelationProcessorCore);
  const std::int32_t packages = countOf(RelationProcessorPackage);
  // The order is packages, then cores: one package entry and four core entries give {1, 4}.
  // Without package entries each core counts as its own package, so four cores give {4, 4}.
  // Neither kind present is a failure, never a zero count.
  if (packages > 0) return {packages, cores};
  if (cores > 0) return {cores, cores};
  FailWith({"No cpus have been detected."});
}

std::vector<std::string> Machine::GetGPUList() {
  std::vector<std::string> list;
  for (const auto& output : Queries().DisplayOutputs()) {
    // Outputs not attached to the desktop are left out. Descriptions are not made unique, so an
    // adapter reported for two attached outputs appears twice.
    if (output.attachedToDesktop) list.push_back(output.description);
  }
  return list;
}

std::vector<std::string> Machine::GetMacAddresses() {
  static const char* kHex = "0123456789ABCDEF";
  std::vector<std::string> list;
  for (const auto& item : Queries().NetworkInterfaces()) {
    if (item.kind != Platform::NetworkInterfaceKind::Ethernet) continue;
    std::string text;
    // Each byte becomes two upper-case digits, high half first: 0x0A, 0xFF gives "0A:FF". An
    // Ethernet interface without address bytes still adds an empty string.
    for (const std::uint8_t byte : item.physicalAddress) {
      if (!text.empty()) text += ':';
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
    list.push_back(text);
  }
  return list;
}

bool Machine::GetLidPresent() { return Queries().LidPresent(); }

std::uint16_t Machine::GetPlatform() {
  const Platform::OsVersion version = Queries().OperatingSystemVersion();
  // Before 5.1 the native view of the processor does not exist.
  const bool native = version.major > 5 || (version.major == 5 && version.minor >= 1);
  // Any architecture not listed gives 0, so callers must treat 0 as unknown rather than as a
  // width.
  switch (Queries().ProcessorArchitecture(native)) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return 32;
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_AMD64:
      return 64;
    default:
      return 0;
  }
}

bool Machine::IsInDomain() {
  const Platform::DomainJoin join = Queries().DomainJoinStatus();
  // The result code is tested first, so a failed query throws instead of reading as "not in a
  // domain".
  if (join.resultCode != ErrorSuccess) throw std::runtime_error("Domain Info Get Failed");
  return join.status == Platform::JoinStatus::DomainName;
}

}  // namespace Quenwick::Tracker::SystemInfo
