// The Linux machine layer: a small file tree in the kernel's layout, and one
// real collection on this machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>

#include "SysInfoTestEnv.h"
#include "platform/posix/MachineQueriesLinux.h"
#include "sysinfo/Machine.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tracker::SystemInfo::Machine;
using Tracker::SystemInfo::SysInfo;
using Tracker::SystemInfo::SysInfoObj;

// Builds a fake file system root in `tree`, separate from the base fixture's `folder`, which
// receives the log. A test first writes files with the helpers, then calls Install, then queries;
// without Install the tree has no effect on the collection.
class LinuxMachineTest : public SysInfoTest {
 protected:
  void Put(const std::string& path, const std::string& content) {
    // Joined as strings because `path` starts with a slash: the / operator of fs::path would
    // discard the tree's root and point at the real system folder.
    const fs::path file = tree.Path() + path;
    fs::create_directories(file.parent_path());
    // Replaces earlier content, and the temporary stream is closed at the end of the statement, so
    // the text is on disk before the next query.
    std::ofstream(file) << content;
  }
  void Folder(const std::string& path) { fs::create_directories(tree.Path() + path); }
  // Core ids are numbered per package, so a physical core is identified by the pair of package and
  // core, not by the core id alone.
  void Cpu(int index, int package, int core) {
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(index) + "/topology/";
    Put(topology + "physical_package_id", std::to_string(package) + "\n");
    Put(topology + "core_id", std::to_string(core) + "\n");
  }
  void Interface(const std::string& name, int type, int index, const std::string& address, bool device) {
    const std::string base = "/sys/class/net/" + name + "/";
    Put(base + "type", std::to_string(type) + "\n");
    Put(base + "ifindex", std::to_string(index) + "\n");
    Put(base + "address", address + "\n");
    if (device) Folder(base + "device");
  }
  // `modes` is written as given, one mode per line, and may be empty; "enabled" is derived from
  // `status`, so the two files agree.
  void Connector(const std::string& name, const char* status, const char* modes) {
    const std::string base = "/sys/class/drm/" + name + "/";
    Put(base + "status", std::string(status) + "\n");
    Put(base + "enabled", std::string(status) == "connected" ? "enabled\n" : "disabled\n");
    Put(base + "modes", modes);
  }

  // Uses the tree as the current machine.
  void Install() {
    // The member keeps the object alive, since only a raw pointer to it is registered.
    machine = Platform::CreateLinuxMachineQueries(tree.Path());
    Platform::MachineQueries::SetForTesting(machine.get());
  }
  // Unregisters the machine before the member that owns it is destroyed. The base version has to
  // be called explicitly, or the settings would stay in place for the next test.
  void TearDown() override {
    Platform::MachineQueries::SetForTesting(nullptr);
    SysInfoTest::TearDown();
  }

  TempDir tree;
  std::unique_ptr<Platform::MachineQueries> machine;
};

TEST_F(LinuxMachineTest, DescribesAMachineFromItsFileTree) {
  // Two packages; package 0 has an SMT core (cpu0, cpu1) and a plain one; cpu4 is offline.
  Cpu(0, 0, 0);
  // Same package and core as cpu0, so this thread adds a processor entry but no core.
  Cpu(1, 0, 0);
  Cpu(2, 0, 1);
  // Core id 0 again, but in package 1. The distinct pairs are (0,0), (0,1) and (1,0), which gives
  // the 3 cores and 2 processors expected below.
  Cpu(3, 1, 0);
  // An offline CPU keeps its folder but has no topology files, and must not be counted.
  Folder("/sys/devices/system/cpu/cpu4");
  // The blocks differ on purpose: the expected CPU text joins vendor and model of the first one
  // and ignores the second.
  Put("/proc/cpuinfo",
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n\n"
      "processor\t: 1\nvendor_id\t: Other\nmodel name\t: Other\n");
  Interface("lo", 772, 1, "00:00:00:00:00:00", false);
  Interface("eth0", 1, 2, "00:1a:2b:3c:4d:5e", true);
  Interface("wlan0", 1, 3, "11:22:33:44:55:66", true);
  // Apart from its index and address, this subfolder is all that sets wlan0 apart from eth0, and
  // it keeps wlan0 out of the address list.
  Folder("/sys/class/net/wlan0/wireless");
  // A bridge has the Ethernet type 1 but no device folder, so its address is left out as well.
  Interface("br0", 1, 4, "aa:bb:cc:dd:ee:ff", false);
  Interface("tun0", 65534, 5, "", false);
  Interface("enp2s0", 1, 6, "0a:0b:0c:0d:0e:0f", true);
  Put("/sys/class/drm/card0/device/vendor", "0x8086\n");
  Put("/sys/class/drm/card0/device/device", "0x1912\n");
  // The first mode counts as the current size, so 1920x1080 is reported and 1280x720 is not.
  Connector("card0-HDMI-A-1", "connected", "1920x1080\n1280x720\n");
  // Without a display attached, this output adds neither a screen nor a GPU entry.
  Connector("card0-DP-1", "disconnected", "");
  Connector("card0-eDP-1", "connected", "2560x1440\n");
  Folder("/sys/bus/acpi/devices/PNP0C0D:00");
  Folder("/sys/bus/acpi/devices/ACPI0003:00");
  Put("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  // The indentation and the capitals in "Security" and "ADS" check that the setting is recognised
  // regardless of both.
  Put("/etc/samba/smb.conf", "[global]\n   workgroup = CORP\n   Security = ADS\n");
  Folder("/usr/share/dotnet/shared/Microsoft.NETCore.App/8.0.1");
  // A second install root. Versions from both roots are merged and come out sorted, 6.0.25 before
  // 8.0.1, each followed by a service pack of 0.
  Folder("/usr/lib/dotnet/shared/Microsoft.NETCore.App/6.0.25");
  Install();

  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ProcessorCount, 2);
  EXPECT_EQ(record.CoreCount, 3);
  EXPECT_THAT(record.CPU, ElementsAre("GenuineIntel Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"));
  // Addresses are turned to upper case and listed in the order of their interface index, 2 before
  // 6.
  EXPECT_THAT(record.MACAddress, ElementsAre("00:1A:2B:3C:4D:5E", "0A:0B:0C:0D:0E:0F"));
  const std::string intel = "Intel Corporation HD Graphics 530";
  EXPECT_THAT(record.GPU, ElementsAre(intel, intel)) << "one entry per attached output";
  EXPECT_EQ(record.ScreenRes, "Primary: {Width=1920, Height=1080}/nOther: {Width 2560, Height 1440}");
  EXPECT_EQ(record.ScreenCount, 2);
  EXPECT_TRUE(record.LidPresent);
  EXPECT_TRUE(record.HasBattery);
  EXPECT_TRUE(record.PartOfDomain);
  EXPECT_EQ(record.OS, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_THAT(record.CLRVersion, ElementsAre("6.0.25 0", "8.0.1 0"));
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(LinuxMachineTest, BareMachineGivesTheValuesOfAMachineWithoutDevices) {
  // The folder exists but holds no CPU, so the processor count fails and CPU becomes "NA", with
  // one logged line. Missing devices are no error: their lists stay empty and nothing is logged
  // for them.
  Folder("/sys/devices/system/cpu");
  Put("/proc/cpuinfo", "processor\t: 0\nCPU implementer\t: 0x41\n");
  Install();
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.CPU, std::vector<std::string>{"NA"});
  EXPECT_THAT(Logged(), ElementsAre("WMI CPU Info :> Error Message: GetPhysicalProcessorCount unexpectedly failed "
                                    "(No cpus have been detected.)"));
  EXPECT_THAT(record.MACAddress, IsEmpty());
  EXPECT_THAT(record.GPU, IsEmpty());
  EXPECT_EQ(record.ScreenRes, "Primary: {Width=0, Height=0}");
  EXPECT_EQ(record.ScreenCount, 0);
  EXPECT_FALSE(record.LidPresent);
  EXPECT_FALSE(record.HasBattery);
  EXPECT_FALSE(record.PartOfDomain);
  EXPECT_THAT(record.CLRVersion, IsEmpty());
  EXPECT_TRUE(record.OS.has_value()) << "falls back on the kernel's name";
}

TEST_F(LinuxMachineTest, SssdDomainCountsAsJoined) {
  Put("/etc/sssd/sssd.conf", "[sssd]\ndomains = corp.example\n[domain/corp.example]\nid_provider = ad\n");
  Install();
  EXPECT_TRUE(Machine::IsInDomain());
  // Overwrites the file without a new Install, so the answer has to come from a fresh read and not
  // from a value kept since the first call.
  Put("/etc/sssd/sssd.conf", "[sssd]\nservices = nss\n");
  EXPECT_FALSE(Machine::IsInDomain());
}

TEST(LocaleIdentifierTest, PosixLocaleNamesMapToLcids) {
  // Covers an ignored encoding, a modifier that changes nothing (@euro) and one that selects a
  // script (@latin), a language without a country, the invariant 127 for "C", "POSIX" and empty
  // names, and 4096 for an unknown locale.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"en_US.UTF-8", 1033},
      {"de_DE@euro", 1031},
      {"fr_CA.ISO-8859-1", 3084},
      {"sr_RS@latin", 0x241A},
      {"zh_CN.GB2312", 2052},
      {"de", 7},
      {"C", 127},
      {"C.UTF-8", 127},
      {"POSIX", 127},
      {"", 127},
      {"xx_YY", 4096},
  };
  for (const auto& [name, lcid] : cases) EXPECT_EQ(Platform::LcidOfLocaleName(name), lcid) << name;
}

// Prints what this machine looks like, for a reader to see.
TEST_F(SysInfoTest, RealCollectionOnThisMachine) {
  const SysInfoObj record = SysInfo::GetSystemInformation();
  std::cout << Tracker::SystemInfo::SysInfoXml::ToFileText(record) << "\n";
  // Printed ahead of the checks, because a failing ASSERT ends the test and would hide the log.
  for (const auto& line : Logged()) std::cout << "logged: " << line << "\n";

  EXPECT_GE(record.ProcessorCount, 1);
  EXPECT_GE(record.CoreCount, record.ProcessorCount);
  ASSERT_EQ(record.CPU.size(), 1u);
  EXPECT_NE(record.CPU[0], "NA");
  ASSERT_TRUE(record.RAM.has_value());
  EXPECT_TRUE(std::regex_match(*record.RAM, std::regex("[1-9][0-9]*")));
  ASSERT_TRUE(record.OS.has_value());
  EXPECT_FALSE(record.OS->empty());
  EXPECT_EQ(record.OsWordLength, sizeof(void*) == 8 ? 64 : 32);
  EXPECT_TRUE(record.CPUArchitecture == 0 || record.CPUArchitecture == 32 || record.CPUArchitecture == 64);
  for (const auto& address : record.MACAddress) {
    EXPECT_TRUE(std::regex_match(address, std::regex("([0-9A-F]{2}(:[0-9A-F]{2})*)?"))) << address;
  }
  ASSERT_TRUE(record.ScreenRes.has_value());
  std::int32_t others = 0;
  // Counts the screens after the primary one. Two screens give one "/nOther", which matches 2 - 1;
  // searching again from `at + 1` steps past the match just found.
  for (auto at = record.ScreenRes->find("/nOther"); at != std::string::npos;
       at = record.ScreenRes->find("/nOther", at + 1)) {
    ++others;
  }
  // Zero screens needs its own case, as ScreenCount - 1 would be -1.
  if (record.ScreenCount == 0) {
    EXPECT_EQ(record.ScreenRes, "Primary: {Width=0, Height=0}");
  } else {
    EXPECT_EQ(others, record.ScreenCount - 1);
  }
  EXPECT_GT(record.CurrentCulture, 0);
  EXPECT_GT(record.CurrentUICulture, 0);
  // Civil time zones run from UTC-12 to UTC+14.
  EXPECT_GE(record.UTCOffset, -12.0);
  EXPECT_LE(record.UTCOffset, 14.0);
  EXPECT_THAT(Logged(), IsEmpty());
}

}  // namespace
}  // namespace Quenwick::Testing
