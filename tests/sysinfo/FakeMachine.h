#ifndef QUENWICK_TESTS_SYSINFO_FAKE_MACHINE_H
#define QUENWICK_TESTS_SYSINFO_FAKE_MACHINE_H

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/MachineQueries.h"

namespace Quenwick::Testing {

// A machine with chosen values; a query named in `failing` throws
// "<query> failed". Installs itself as the current machine for its lifetime.
// The defaults describe an ordinary one-socket, one-monitor laptop.
class FakeMachine final : public Platform::MachineQueries {
 public:
  FakeMachine() {
    topology.entries = {Core(), Core(), Core(), Core(), Package()};
    Platform::MachineQueries::SetForTesting(this);
  }
  // Clears the registration instead of putting back an earlier one, so of two fakes with
  // overlapping lifetimes the survivor is no longer installed.
  ~FakeMachine() override { Platform::MachineQueries::SetForTesting(nullptr); }
  // A copy would clear the registration in its destructor while the original is still in use.
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  static Platform::ProcessorTopologyEntry Core() { return {Platform::ProcessorRelation::ProcessorCore, 1, 3}; }
  static Platform::ProcessorTopologyEntry Package() { return {Platform::ProcessorRelation::ProcessorPackage, 0, 0xFF}; }
  static Platform::ProcessorTopologyEntry Cache() { return {Platform::ProcessorRelation::Cache, 0, 1}; }

  std::set<std::string> failing;
  // Called with the query's name before each query is answered (for probes).
  std::function<void(const std::string&)> beforeQuery;

  Platform::ProcessorTopologyRead topology;
  Platform::ProcessorIdentity identity{"GenuineIntel", "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz "};
  Platform::OsVersion version{10, 0, 19045, ""};
  std::uint16_t nativeArchitecture = Platform::kArchitectureAMD64;
  std::uint16_t processArchitecture = Platform::kArchitectureAMD64;
  std::size_t pointerWidth = 8;
  bool emulated = false;
  std::vector<Platform::DisplayOutput> outputs{
      {"Intel(R) UHD Graphics 620", true}, {"Intel(R) UHD Graphics 620", false}, {"NVIDIA GeForce MX150", true}};
  // Wireless comes first, and only one of the two Ethernet entries has an address, so choosing by
  // position or by kind alone gives another result than choosing the Ethernet entry with an
  // address.
  std::vector<Platform::NetworkInterface> interfaces{
      {Platform::NetworkInterfaceKind::Wireless, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {Platform::NetworkInterfaceKind::Ethernet, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
      {Platform::NetworkInterfaceKind::Loopback, {}},
      {Platform::NetworkInterfaceKind::Ethernet, {}},
      {Platform::NetworkInterfaceKind::Tunnel, {0, 0, 0, 0, 0, 0, 0, 0xe0}}};
  bool lid = true;
  bool battery = true;
  Platform::DomainJoin join{0, Platform::JoinStatus::DomainName};
  std::vector<std::string> runtimeKeys{"CDF", "v2.0.50727", "v4"};
  // Only v2.0.50727 has an entry; asking for "CDF" or "v4" gives nullopt.
  std::map<std::string, std::int32_t> servicePacks{{"v2.0.50727", 2}};
  std::string osName = "Microsoft Windows 10 Pro|C:\\WINDOWS|\\Device\\Harddisk0\\Partition2";
  // 8 * 1024 * 1024 * 1024 bytes, which is 8192 MiB.
  std::uint64_t memoryBytes = 8589934592ull;
  std::int32_t formattingLcid = 1031;
  std::int32_t uiLcid = 1033;
  // Independent of `monitors`: a test that changes the primary monitor's size has to set both.
  Platform::ScreenSize primarySize{1920, 1080};
  std::vector<Platform::Monitor> monitors{{{1920, 1080}, true}};
  std::chrono::seconds utcOffset{3600};

  Platform::ProcessorTopologyRead ReadProcessorTopology() const override {
    return Get("ReadProcessorTopology", topology);
  }
  Platform::ProcessorIdentity ReadProcessorIdentity() const override { return Get("ReadProcessorIdentity", identity); }
  Platform::OsVersion OperatingSystemVersion() const override { return Get("OperatingSystemVersion", version); }
  std::uint16_t ProcessorArchitecture(bool native) const override {
    // Both variants share one query name, so a failure hits the native and the process query
    // alike.
    return Get("ProcessorArchitecture", native ? nativeArchitecture : processArchitecture);
  }
  std::size_t PointerWidth() const override { return Get("PointerWidth", pointerWidth); }
  bool RunsEmulatedOn64BitSystem() const override { return Get("RunsEmulatedOn64BitSystem", emulated); }
  std::vector<Platform::DisplayOutput> DisplayOutputs() const override { return Get("DisplayOutputs", outputs); }
  std::vector<Platform::NetworkInterface> NetworkInterfaces() const override {
    return Get("NetworkInterfaces", interfaces);
  }
  bool LidPresent() const override { return Get("LidPresent", lid); }
  bool BatteryDevicePresent() const override { return Get("BatteryDevicePresent", battery); }
  Platform::DomainJoin DomainJoinStatus() const override { return Get("DomainJoinStatus", join); }
  std::vector<std::string> RuntimeVersionKeys() const override { return Get("RuntimeVersionKeys", runtimeKeys); }
  std::optional<std::int32_t> RuntimeServicePack(const std::string& key) const override {
    Check("RuntimeServicePack " + key);
    const auto found = servicePacks.find(key);
    return found == servicePacks.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
  }
  std::unique_ptr<Platform::OsInformation> OpenOsInformation() const override {
    Check("OpenOsInformation");
    // The returned object refers back to this fake and must not outlive it. Opening can fail on
    // its own, apart from the later "OsName" and "Memory" reads.
    return std::make_unique<Os>(*this);
  }
  std::int32_t FormattingCultureLcid() const override { return Get("FormattingCultureLcid", formattingLcid); }
  std::int32_t UserInterfaceCultureLcid() const override { return Get("UserInterfaceCultureLcid", uiLcid); }
  Platform::ScreenSize PrimaryScreenSize() const override { return Get("PrimaryScreenSize", primarySize); }
  std::vector<Platform::Monitor> Monitors() const override { return Get("Monitors", monitors); }
  // Follows the size of `monitors` but fails under its own name: "Monitors" in `failing` leaves
  // the count readable.
  std::int32_t MonitorCount() const override { return Get("MonitorCount", static_cast<std::int32_t>(monitors.size())); }
  std::chrono::seconds UtcOffset() const override { return Get("UtcOffset", utcOffset); }

 private:
  class Os final : public Platform::OsInformation {
   public:
    explicit Os(const FakeMachine& owner) : machine(owner) {}
    std::string Name() const override { return machine.Get("OsName", machine.osName); }
    std::uint64_t TotalPhysicalMemoryBytes() const override { return machine.Get("Memory", machine.memoryBytes); }

   private:
    const FakeMachine& machine;
  };

  void Check(const std::string& query) const {
    if (beforeQuery) beforeQuery(query);
    if (failing.count(query) != 0) throw std::runtime_error(query + " failed");
  }
  template <typename T>
  T Get(const std::string& query, const T& value) const {
    Check(query);
    return value;
  }
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_SYSINFO_FAKE_MACHINE_H
