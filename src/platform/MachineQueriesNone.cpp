// The machine queries of a platform whose own queries the library does not
// have yet: each query fails with a message saying so, which the machine
// description records as it records any failed query.
#include <stdexcept>

#include "platform/MachineQueries.h"

namespace Quenwick::Platform {
namespace {

[[noreturn]] void NotAvailable(const char* query) {
  throw std::runtime_error(std::string(query) + ": this build of the library has no machine queries");
}

class NoMachineQueries final : public MachineQueries {
 public:
  ProcessorTopologyRead ReadProcessorTopology() const override { NotAvailable("processor topology"); }
  ProcessorIdentity ReadProcessorIdentity() const override { NotAvailable("processor identity"); }
  OsVersion OperatingSystemVersion() const override { NotAvailable("operating system version"); }
  std::uint16_t ProcessorArchitecture(bool) const override { NotAvailable("processor architecture"); }
  std::size_t PointerWidth() const override { return sizeof(void*); }
  bool RunsEmulatedOn64BitSystem() const override { NotAvailable("emulation"); }
  std::vector<DisplayOutput> DisplayOutputs() const override { NotAvailable("display outputs"); }
  std::vector<NetworkInterface> NetworkInterfaces() const override { NotAvailable("network interfaces"); }
  bool LidPresent() const override { NotAvailable("lid"); }
  bool BatteryDevicePresent() const override { NotAvailable("battery"); }
  DomainJoin DomainJoinStatus() const override { NotAvailable("domain membership"); }
  std::vector<std::string> RuntimeVersionKeys() const override { NotAvailable("runtime versions"); }
  std::optional<std::int32_t> RuntimeServicePack(const std::string&) const override {
    NotAvailable("runtime service pack");
  }
  std::unique_ptr<OsInformation> OpenOsInformation() const override { NotAvailable("operating system information"); }
  std::int32_t FormattingCultureLcid() const override { NotAvailable("formatting culture"); }
  std::int32_t UserInterfaceCultureLcid() const override { NotAvailable("user-interface culture"); }
  ScreenSize PrimaryScreenSize() const override { NotAvailable("primary screen"); }
  std::vector<Monitor> Monitors() const override { NotAvailable("monitors"); }
  std::int32_t MonitorCount() const override { NotAvailable("monitor count"); }
  std::chrono::seconds UtcOffset() const override { NotAvailable("UTC offset"); }
};

}  // namespace

const MachineQueries& SystemMachineQueries() {
  static const NoMachineQueries* machine = new NoMachineQueries;
  return *machine;
}

}  // namespace Quenwick::Platform
