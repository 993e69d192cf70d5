// Filling the machine description: the full collection, the reduced record of
// a registration and the empty record.
#include <exception>
#include <memory>
#include <string>

#include "core/FileHandler.h"
#include "platform/MachineQueries.h"
#include "platform/ThreadPool.h"
#include "sysinfo/Machine.h"
#include "sysinfo/SysInfo.h"

namespace Quenwick::Tracker::SystemInfo {
namespace {

const Platform::MachineQueries& Queries() { return Platform::MachineQueries::Current(); }

// Runs one step; a failure writes the step's diagnostic line and then applies
// the step's fall-back. A failure of the fall-back itself escapes to the group.
template <typename Step, typename Fallback>
void RunStep(const char* label, Step&& step, Fallback&& fallback) {
  try {
    step();
    return;
  } catch (const std::exception& failure) {
    FileHandler::LogError(label, failure.what());
  } catch (...) {
    FileHandler::LogError(label, "Unknown failure");
  }
  fallback();
}

template <typename Step>
void RunStep(const char* label, Step&& step) {
  RunStep(label, std::forward<Step>(step), [] {});
}

// A failure that escapes the steps of a group skips the rest of the group.
template <typename Group>
void RunGroup(const char* label, Group&& group) noexcept {
  try {
    group();
  } catch (const std::exception& failure) {
    FileHandler::LogError(label, failure.what());
  } catch (...) {
    FileHandler::LogError(label, "Unknown failure");
  }
}

// 32 in a 32-bit process (64 when it runs on a 64-bit system), 64 in a 64-bit
// process, else 0. A failed question about the system leaves 32.
void FillWordLength(SysInfoObj& record) {
  const std::size_t width = Queries().PointerWidth();
  if (width == 4) {
    record.OsWordLength = 32;
    if (Queries().RunsEmulatedOn64BitSystem()) record.OsWordLength = 64;
  } else {
    record.OsWordLength = width == 8 ? 64 : 0;
  }
}

void FillOsName(SysInfoObj& record, const Platform::OsInformation& source) {
  const std::string name = source.Name();
  record.OS = name.substr(0, name.find('|'));
}

void FillCultures(SysInfoObj& record) {
  record.CurrentCulture = Queries().FormattingCultureLcid();
  record.CurrentUICulture = Queries().UserInterfaceCultureLcid();
}

void FillProcessor(SysInfoObj& record) {
  const auto counts = Machine::GetPhysicalProcessorCount();
  record.ProcessorCount = counts.Item1;
  record.CoreCount = counts.Item2;
  const Platform::ProcessorIdentity identity = Queries().ReadProcessorIdentity();
  if (!identity.vendor) throw std::runtime_error("The processor's VendorIdentifier value is missing.");
  if (!identity.name) throw std::runtime_error("The processor's ProcessorNameString value is missing.");
  record.CPU.push_back(*identity.vendor + " " + *identity.name);
  record.CPUArchitecture = Machine::GetPlatform();
}

// Version keys are "v" followed by the version; others (a "CDF" key) are not versions.
void FillRuntimeVersions(SysInfoObj& record) {
  for (const auto& key : Queries().RuntimeVersionKeys()) {
    if (key.empty() || key.front() != 'v') continue;
    const std::int32_t servicePack = Queries().RuntimeServicePack(key).value_or(0);
    record.CLRVersion.push_back(key.substr(1) + " " + std::to_string(servicePack));
  }
}

std::string SizeText(const Platform::ScreenSize& size, const char* separator) {
  return std::string("{Width") + separator + std::to_string(size.width) + ", Height" + separator +
         std::to_string(size.height) + "}";
}

// The primary monitor with equals signs, every other one after a literal
// "/n" without them.
void FillScreens(SysInfoObj& record) {
  record.ScreenRes = "Primary: " + SizeText(Queries().PrimaryScreenSize(), "=");
  for (const auto& monitor : Queries().Monitors()) {
    if (!monitor.primary) *record.ScreenRes += "/nOther: " + SizeText(monitor.size, " ");
  }
  record.ScreenCount = Queries().MonitorCount();
}

void FillUtcOffset(SysInfoObj& record) {
  const double minutes = static_cast<double>(Queries().UtcOffset().count()) / 60.0;
  record.UTCOffset = minutes / 60.0;
}

}  // namespace

SysInfoObj SysInfo::PopulateEmptyInfo() {
  SysInfoObj record;
  record.CLRVersion = {"NA"};
  record.MACAddress = {"NA"};
  record.CPU = {"NA"};
  record.GPU = {"NA"};
  record.RAM = "NA";
  record.OS = "NA";
  record.ScreenRes = "NA";
  return record;
}

SysInfoObj SysInfo::GetSystemInformation() noexcept {
  SysInfoObj record;
  RunGroup("WMI General", [&record] {
    RunStep(
        "WMI CPU Info", [&record] { FillProcessor(record); }, [&record] { record.CPU.push_back("NA"); });
    RunStep("WMI Processor Count", [&record] { record.PartOfDomain = Machine::IsInDomain(); });
    RunStep("Graphics Card", [&record] { record.GPU = Machine::GetGPUList(); });
    RunStep(
        "WMI Mac Addresses", [&record] { record.MACAddress = Machine::GetMacAddresses(); },
        [&record] { record.MACAddress.push_back("NA"); });
    try {
      record.LidPresent = Machine::GetLidPresent();
    } catch (...) {
      // A machine that cannot tell has no lid; nothing is logged.
    }
    RunStep("WMI Battery Info", [&record] { record.HasBattery = Queries().BatteryDevicePresent(); });
    RunStep("CLR Version Error", [&record] { FillRuntimeVersions(record); });
  });
  RunGroup("Computer Info General", [&record] {
    const auto source = Queries().OpenOsInformation();
    RunStep("Computer Info OS", [&] { FillOsName(record, *source); });
    RunStep("Computer Info RAM",
            [&] { record.RAM = std::to_string(source->TotalPhysicalMemoryBytes() / 1024 / 1024); });
  });
  RunStep("Culture Info", [&record] { FillCultures(record); });
  RunStep("Monitor Info", [&record] { FillScreens(record); });
  RunStep("OS Word Length", [&record] { FillWordLength(record); });
  RunStep("UTC Offset Error", [&record] { FillUtcOffset(record); });
  return record;
}

SysInfoObj SysInfo::GetSystemInformationForNewReg() noexcept {
  SysInfoObj record;
  try {
    record = PopulateEmptyInfo();
    RunStep("OS Word Length", [&record] { FillWordLength(record); });
    RunStep("Computer Info OS", [&record] { FillOsName(record, *Queries().OpenOsInformation()); });
    RunStep("Culture Info", [&record] { FillCultures(record); });
    Platform::ThreadPool::Shared().Post([copy = record] {
      try {
        SerializeSysinfoObj(copy);
      } catch (const std::exception& failure) {
        FileHandler::LogError("SerializeObject", failure.what());
      } catch (...) {
      }
    });
  } catch (...) {
    // Whatever was filled so far is returned.
  }
  return record;
}

}  // namespace Quenwick::Tracker::SystemInfo
