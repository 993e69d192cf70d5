// The machine queries against the machine the tests run on (Wine's Windows
// 10 on x86-64): each answers, and the answers agree with each other and with
// what the system says through other calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/MachineQueries.h"

namespace Quenwick::Platform {
namespace {

const MachineQueries& Machine() { return SystemMachineQueries(); }

TEST(MachineQueriesWin32, ProcessorTopologyCountsTheSystemsProcessors) {
  const ProcessorTopologyRead read = Machine().ReadProcessorTopology();
  // The size is asked for first with a buffer that is too small, so this failure, with exactly
  // this error, is the expected course; the read proper follows.
  EXPECT_FALSE(read.sizeProbeSucceeded);
  EXPECT_EQ(read.sizeProbeError, ProcessorTopologyRead::kInsufficientBuffer);
  ASSERT_TRUE(read.readSucceeded) << read.readError;
  std::uint32_t logical = 0;
  int packages = 0;
  for (const auto& entry : read.entries) {
    if (entry.relationship == ProcessorRelation::ProcessorCore) {
      // A core's mask has one bit for each of its logical processors. Two cores with two threads
      // each, 0x3 and 0xC, join to 0xF, which is four processors.
      logical |= entry.processorMask;
    } else if (entry.relationship == ProcessorRelation::ProcessorPackage) {
      ++packages;
    }
  }
  EXPECT_GE(packages, 1);
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const auto bits = [](std::uint64_t mask) { return static_cast<int>(__builtin_popcountll(mask)); };
  // The joined mask is 32 bits wide, so on a machine with 64 processors both sides of the
  // comparison come to 32.
  EXPECT_EQ(bits(logical), std::min(32, static_cast<int>(info.dwNumberOfProcessors)));
  const ProcessorIdentity identity = Machine().ReadProcessorIdentity();
  ASSERT_TRUE(identity.vendor.has_value());
  EXPECT_FALSE(identity.vendor->empty());
}

TEST(MachineQueriesWin32, VersionArchitectureAndWordLength) {
  const OsVersion version = Machine().OperatingSystemVersion();
  EXPECT_GE(version.major, 10u) << "Windows 10 and later";
  EXPECT_GT(version.build, 0u);
  // Native and process architecture agree only because the tests run as a 64-bit program on a
  // 64-bit system; the pointer width of 8 and the missing emulation below follow from the same
  // fact.
  EXPECT_EQ(Machine().ProcessorArchitecture(true), kArchitectureAMD64);
  EXPECT_EQ(Machine().ProcessorArchitecture(false), kArchitectureAMD64);
  EXPECT_EQ(Machine().PointerWidth(), 8u);
  EXPECT_FALSE(Machine().RunsEmulatedOn64BitSystem());
}

TEST(MachineQueriesWin32, TheOperatingSystemNamesItselfThroughWmi) {
  const auto os = Machine().OpenOsInformation();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->Name().rfind("Microsoft Windows", 0), 0u) << os->Name();
  MEMORYSTATUSEX memory{};
  // The system refuses the call unless the structure's size is filled in first.
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(os->TotalPhysicalMemoryBytes(), memory.ullTotalPhys);
  EXPECT_GT(os->TotalPhysicalMemoryBytes(), 0u);
}

TEST(MachineQueriesWin32, DevicesAdaptersPowerAndMembershipAnswer) {
  const auto interfaces = Machine().NetworkInterfaces();
  // The loopback interface is there even on a machine without a network, so it is the one kind
  // that can be demanded.
  EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(),
                          [](const NetworkInterface& i) { return i.kind == NetworkInterfaceKind::Loopback; }));
  for (const auto& i : interfaces) {
    // Ethernet hardware addresses have six bytes; other kinds may have another length or none, so
    // they are not checked.
    if (i.kind == NetworkInterfaceKind::Ethernet) {
      EXPECT_EQ(i.physicalAddress.size(), 6u);
    }
  }
  // The values depend on the hardware, so for these three it is enough that the calls return
  // without throwing.
  static_cast<void>(Machine().DisplayOutputs());
  static_cast<void>(Machine().LidPresent());
  static_cast<void>(Machine().BatteryDevicePresent());
  const DomainJoin join = Machine().DomainJoinStatus();
  // The status is checked only when the query succeeded, which is result code 0.
  if (join.resultCode == 0) {
    EXPECT_NE(join.status, JoinStatus::Unknown);
  }
  for (const auto& key : Machine().RuntimeVersionKeys()) {
    EXPECT_FALSE(key.empty());
    static_cast<void>(Machine().RuntimeServicePack(key));
  }
  // A key that does not exist is an empty result, not an error.
  EXPECT_EQ(Machine().RuntimeServicePack("v0.0-no-such-key"), std::nullopt);
}

TEST(MachineQueriesWin32, ScreensAndCulturesAgree) {
  const auto monitors = Machine().Monitors();
  EXPECT_EQ(Machine().MonitorCount(), static_cast<std::int32_t>(monitors.size()));
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  // A session without a screen may report no primary monitor; the sizes are compared only if there
  // is one.
  if (primary != monitors.end()) {
    EXPECT_EQ(primary->size.width, Machine().PrimaryScreenSize().width);
    EXPECT_EQ(primary->size.height, Machine().PrimaryScreenSize().height);
  }
  EXPECT_GT(Machine().FormattingCultureLcid(), 0);
  EXPECT_GT(Machine().UserInterfaceCultureLcid(), 0);
  // In seconds a quarter hour is 900: +05:45 is 20700, or 23 times 900. Offsets west of UTC are
  // negative and leave the remainder 0 just the same.
  EXPECT_EQ(Machine().UtcOffset().count() % 900, 0) << "zones are whole quarter hours";
}

}  // namespace
}  // namespace Quenwick::Platform
