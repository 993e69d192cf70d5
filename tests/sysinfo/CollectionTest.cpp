// The full collection, the reduced registration record and the empty record,
// against a fake machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FakeMachine.h"
#include "SysInfoTestEnv.h"
#include "platform/FileSystem.h"
#include "sysinfo/Machine.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Testing {
namespace {

using Platform::ProcessorTopologyEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tracker::SystemInfo::Machine;
using Tracker::SystemInfo::SysInfo;
using Tracker::SystemInfo::SysInfoObj;

// Adds a fake machine whose defaults describe an ordinary computer. A test changes the fields it
// cares about before collecting and can rely on all others staying as the first test below lists
// them.
class CollectionTest : public SysInfoTest {
 protected:
  FakeMachine machine;
};

TEST_F(CollectionTest, FullCollectionOfAnOrdinaryMachine) {
  const SysInfoObj record = SysInfo::GetSystemInformation();

  // The record is compared as a whole, so a field that is not set here must come back with its
  // default value. A new field in the record therefore has to be added here too once the
  // collection fills it.
  SysInfoObj expected;
  expected.CLRVersion = {"2.0.50727 2", "4 0"};  // "CDF" is no version; v4 has no service pack
  expected.UTCOffset = 1.0;
  expected.CPUArchitecture = 64;
  expected.OsWordLength = 64;
  expected.CoreCount = 4;
  expected.ProcessorCount = 1;
  expected.LidPresent = true;
  expected.HasBattery = true;
  expected.PartOfDomain = true;
  expected.ScreenCount = 1;
  // The two cultures differ on purpose in effect: if the fields were swapped, the comparison would
  // fail.
  expected.CurrentUICulture = 1033;
  expected.CurrentCulture = 1031;
  expected.RAM = "8192";
  expected.OS = "Microsoft Windows 10 Pro";
  // Ethernet only; an interface without an address gives an empty entry.
  expected.MACAddress = {"00:1A:2B:3C:4D:5E", ""};
  // Vendor and processor name are joined by a space, and the space at the end is part of the
  // expected text.
  expected.CPU = {"GenuineIntel Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz "};
  expected.GPU = {"Intel(R) UHD Graphics 620", "NVIDIA GeForce MX150"};
  expected.ScreenRes = "Primary: {Width=1920, Height=1080}";
  EXPECT_EQ(record, expected);
  EXPECT_THAT(Logged(), IsEmpty());
}

// One processor layout with the counts it should give. The arrange function changes the fake
// machine, and failure holds the text expected in the log after the step's label.
struct TopologyCase {
  const char* name;
  // Lets GoogleTest print the case by its name instead of dumping the bytes of the structure.
  // Being a friend, it is found through the argument type and does not count as a member in the
  // brace lists below.
  friend void PrintTo(const TopologyCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(FakeMachine&)> arrange;
  std::int32_t processors;
  std::int32_t cores;
  const char* failure;  // nullptr when the count succeeds
};

class ProcessorCountTest : public CollectionTest, public ::testing::WithParamInterface<TopologyCase> {};

// Success and failure are told apart by the log and the CPU entry. A failed count leaves both
// numbers at zero and "NA" as the only CPU entry, and nothing that the step would have read
// afterwards is filled.
TEST_P(ProcessorCountTest, CountsOrFailsWithItsMessage) {
  const auto& c = GetParam();
  c.arrange(machine);
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ProcessorCount, c.processors);
  EXPECT_EQ(record.CoreCount, c.cores);
  if (c.failure == nullptr) {
    EXPECT_THAT(Logged(), IsEmpty());
    EXPECT_NE(record.CPU, std::vector<std::string>{"NA"});
  } else {
    EXPECT_THAT(Logged(), ElementsAre(std::string("WMI CPU Info :> Error Message: ") + c.failure));
    EXPECT_EQ(record.CPU, std::vector<std::string>{"NA"});
    EXPECT_EQ(record.CPUArchitecture, 0) << "the failure came before the architecture";
  }
}

// Kept at namespace scope so that the lambdas below can name them without a capture.
const auto kCore = FakeMachine::Core();
const auto kPackage = FakeMachine::Package();
const auto kCache = FakeMachine::Cache();

// Covers the counting rules, the errors of the two reads and the version gate. The size probe is
// meant to fail for lack of space, so a probe that succeeds is an error as well, and its message
// carries no error code. The other read errors end with their code, after the process width as x64
// or x86.
INSTANTIATE_TEST_SUITE_P(
    Topologies, ProcessorCountTest,
    ::testing::Values(
        TopologyCase{"TwoSocketsWithEightCores",
                     [](FakeMachine& m) {
                       // Packages count as processors and cores as cores, 2 and 4 + 4 = 8; cache
                       // entries are passed over.
                       m.topology.entries = {kPackage, kCore, kCore, kCore, kCore, kCache,
                                             kPackage, kCore, kCore, kCore, kCore, kCache};
                     },
                     2, 8, nullptr},
        TopologyCase{"CoresWithoutPackagesCountAsProcessors",
                     [](FakeMachine& m) {
                       // With no package entry at all, the processor count falls back to the
                       // number of cores, so both are 4.
                       m.topology.entries = {kCore, kCore, kCache, kCore, kCore};
                     },
                     4, 4, nullptr},
        TopologyCase{"NoCpus", [](FakeMachine& m) { m.topology.entries = {kCache}; }, 0, 0,
                     "GetPhysicalProcessorCount unexpectedly failed (No cpus have been detected.)"},
        TopologyCase{"SizeProbeSucceeds", [](FakeMachine& m) { m.topology.sizeProbeSucceeded = true; }, 0, 0,
                     "GetPhysicalProcessorCount unexpectedly failed (GetLogicalProcessorInformation failed., x64)"},
        TopologyCase{"SizeProbeFailsIn32BitProcess",
                     [](FakeMachine& m) {
                       // A pointer width of 4 turns x64 into x86 in the message, and the error 5
                       // appears at its end.
                       m.pointerWidth = 4;
                       m.topology.sizeProbeError = 5;
                     },
                     0, 0, "GetPhysicalProcessorCount unexpectedly failed (Insufficient space in the buffer., x86, 5)"},
        TopologyCase{"ReadFails",
                     [](FakeMachine& m) {
                       m.topology.readSucceeded = false;
                       m.topology.readError = 87;
                     },
                     0, 0,
                     "GetPhysicalProcessorCount unexpectedly failed (GetLogicalProcessorInformation failed, x64, 87)"},
        TopologyCase{"ThirtyTwoBitBefore5_1_2600",
                     [](FakeMachine& m) {
                       // One build below 2600. The service pack would be good enough, so the
                       // refusal here rests on the build number alone.
                       m.pointerWidth = 4;
                       m.version = {5, 1, 2599, "Service Pack 3"};
                     },
                     0, 0, "GetPhysicalProcessorCount is not supported on this operating system."},
        TopologyCase{"ThirtyTwoBitOn5_1WithoutThirdServicePack",
                     [](FakeMachine& m) {
                       // The build is now high enough and the service pack is one too low, which
                       // gives the same refusal.
                       m.pointerWidth = 4;
                       m.version = {5, 1, 2600, "Service Pack 2"};
                     },
                     0, 0, "GetPhysicalProcessorCount is not supported on this operating system."},
        TopologyCase{"ThirtyTwoBitOn5_1WithThirdServicePackAnyCase",
                     [](FakeMachine& m) {
                       // Same version with the third service pack in capitals: the text is
                       // compared without regard to case, and the default layout of 1 processor
                       // and 4 cores is counted.
                       m.pointerWidth = 4;
                       m.version = {5, 1, 2600, "SERVICE PACK 3"};
                     },
                     1, 4, nullptr},
        TopologyCase{"ThirtyTwoBitOn5_2",
                     [](FakeMachine& m) {
                       // From 5.2 on the service pack no longer matters, so an empty text passes.
                       m.pointerWidth = 4, m.version = {5, 2, 3790, ""};
                     },
                     1, 4, nullptr},
        TopologyCase{"SixtyFourBitSkipsTheVersionGate",
                     [](FakeMachine& m) {
                       // Older than every version refused above, but the pointer width is still 8,
                       // and the gate applies to 32-bit processes only.
                       m.version = {5, 0, 2195, ""};
                     },
                     1, 4, nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Here the counting succeeds and a later part of the same step fails. The counts of 2 and 8
// therefore stay in the record, while the CPU entry becomes "NA" and the architecture, which is
// read later still, remains 0.
TEST_F(CollectionTest, MissingProcessorNameKeepsTheCountsAndAppendsNA) {
  machine.topology.entries = {kPackage, kPackage, kCore, kCore, kCore, kCore, kCore, kCore, kCore, kCore};
  machine.identity.name.reset();
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ProcessorCount, 2);
  EXPECT_EQ(record.CoreCount, 8);
  EXPECT_EQ(record.CPU, std::vector<std::string>{"NA"});
  EXPECT_EQ(record.CPUArchitecture, 0);
  EXPECT_THAT(LoggedLabels(), ElementsAre("WMI CPU Info"));
}

// Inputs for two results that are found separately: the architecture comes from a processor code,
// the word length from the pointer width and the emulation flag. There are two codes, the system's
// own and the one the process sees, and where they differ the result shows which one was asked.
struct PlatformCase {
  const char* name;
  friend void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.name; }
  std::size_t pointerWidth;
  bool emulated;
  Platform::OsVersion version;
  std::uint16_t nativeCode;
  std::uint16_t processCode;
  std::uint16_t architecture;
  std::int32_t wordLength;
};

class PlatformTest : public CollectionTest, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformTest, ArchitectureAndWordLength) {
  const auto& c = GetParam();
  machine.pointerWidth = c.pointerWidth;
  machine.emulated = c.emulated;
  machine.version = c.version;
  machine.nativeArchitecture = c.nativeCode;
  machine.processArchitecture = c.processCode;
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.CPUArchitecture, c.architecture);
  EXPECT_EQ(record.OsWordLength, c.wordLength);
}

// Well above 5.1, so cases with this version use the native code.
const Platform::OsVersion kWindows10{10, 0, 19045, ""};

INSTANTIATE_TEST_SUITE_P(
    Platforms, PlatformTest,
    ::testing::Values(PlatformCase{"Amd64", 8, false, kWindows10, 9, 9, 64, 64},
                      PlatformCase{"ThirtyTwoBitProcessOn64BitSystem", 4, true, kWindows10, 9, 0, 64, 64},
                      PlatformCase{"ThirtyTwoBitSystem", 4, false, kWindows10, 0, 0, 32, 32},
                      PlatformCase{"Arm64GivesZero", 8, false, kWindows10, 12, 12, 0, 64},
                      PlatformCase{"Itanium", 8, false, kWindows10, 6, 6, 64, 64},
                      PlatformCase{"UnknownArchitecture", 8, false, kWindows10, 0xFFFF, 0xFFFF, 0, 64},
                      PlatformCase{"OtherPointerWidth", 16, false, kWindows10, 9, 9, 64, 0},
                      // Before 5.1 only the process's own view of the processor exists.
                      PlatformCase{"Version5_0AsksTheProcessView", 8, false, {5, 0, 2195, ""}, 9, 0, 32, 64},
                      PlatformCase{
                          "Version5_1AsksTheNativeView", 4, true, {5, 1, 2600, "Service Pack 3"}, 9, 0, 64, 64}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CollectionTest, FailedSystemQueryLeavesWordLength32) {
  // Only a 4-byte process has to ask whether it runs emulated, so this width is needed to reach
  // the failing query. The result is the 32 of a system without emulation, together with a log
  // entry.
  machine.pointerWidth = 4;
  machine.failing = {"RunsEmulatedOn64BitSystem"};
  const SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.OsWordLength, 32);
  EXPECT_THAT(Logged(), ElementsAre("OS Word Length :> Error Message: RunsEmulatedOn64BitSystem failed"));
}

TEST_F(CollectionTest, ScreensPrimaryWithEqualsSignsOthersAfterSlashN) {
  // The primary monitor is second in the list but comes first in the text. The others follow in
  // list order, each after a slash and the letter n, which are two plain characters and not a line
  // break.
  machine.monitors = {{{1280, 1024}, false}, {{1920, 1080}, true}};
  SysInfoObj record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ScreenRes, "Primary: {Width=1920, Height=1080}/nOther: {Width 1280, Height 1024}");
  EXPECT_EQ(record.ScreenCount, 2);

  machine.monitors = {{{1920, 1080}, true}, {{1280, 1024}, false}, {{800, 600}, false}};
  record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ScreenRes,
            "Primary: {Width=1920, Height=1080}/nOther: {Width 1280, Height 1024}/nOther: {Width 800, Height 600}");
  EXPECT_EQ(record.ScreenCount, 3);

  // The primary size comes from a query of its own and not from the list. With no monitors the
  // text therefore still has its primary part, with zeros, while the count is 0 and nothing is
  // logged.
  machine.monitors = {};
  machine.primarySize = {};
  record = SysInfo::GetSystemInformation();
  EXPECT_EQ(record.ScreenRes, "Primary: {Width=0, Height=0}");
  EXPECT_EQ(record.ScreenCount, 0);
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(CollectionTest, MemoryInMebibytesTruncated) {
  machine.memoryBytes = 8589934592ull;
  EXPECT_EQ(SysInfo::GetSystemInformation().RAM, "8192");
  // One byte less than 8192 * 1048576, so the division gives 8191 and a fraction, which is
  // dropped. Rounding would give 8192 again.
  machine.memoryBytes = 8589934591ull;
  EXPECT_EQ(SysInfo::GetSystemInformation().RAM, "8191");
}

TEST_F(CollectionTest, UtcOffsetInFractionalHours) {
  // Seconds divided by 3600: 20700 gives 5.75 and -12600 gives -3.5, so whole-number division
  // would lose the fraction. Quarter hours are exact in binary, which is why the doubles can be
  // compared for equality.
  const std::pair<int, double> cases[] = {{19800, 5.5}, {-12600, -3.5}, {20700, 5.75}, {0, 0.0}, {-14400, -4.0}};
  for (const auto& [seconds, hours] : cases) {
    machine.utcOffset = std::chrono::seconds(seconds);
    EXPECT_EQ(SysInfo::GetSystemInformation().UTCOffset, hours) << seconds;
  }
}

// One disturbance of the machine, a check of the fields it affects, and the log labels expected in
// order. An empty list of labels means that the step must stay silent.
struct FallbackCase {
  const char* name;
  friend void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(FakeMachine&)> arrange;
  std::function<void(const SysInfoObj&)> check;
  std::vector<std::string> labels;
};

// Besides its own check, each case looks at the UTC offset: 1.0 shows that the collection carried
// on, and 0.0 is accepted only where that very step is the one that fails.
class FallbackTest : public CollectionTest, public ::testing::WithParamInterface<FallbackCase> {};

// Each failing query writes its step's label, leaves its step's fall-back and
// lets the collection go on.
TEST_P(FallbackTest, StepLabelAndFallback) {
  const auto& c = GetParam();
  c.arrange(machine);
  const SysInfoObj record = SysInfo::GetSystemInformation();
  c.check(record);
  EXPECT_EQ(LoggedLabels(), c.labels);
  // Later steps ran.
  EXPECT_EQ(record.UTCOffset, c.labels == std::vector<std::string>{"UTC Offset Error"} ? 0.0 : 1.0);
}

using Strings = std::vector<std::string>;

// Queries are made to fail by the names put into the failing list, while other cases change what a
// query returns. An empty result and a failed one are kept apart: a workgroup machine, for
// example, is simply not in a domain and logs nothing, whereas a failed join query gives the same
// false with a label.
INSTANTIATE_TEST_SUITE_P(
    Steps, FallbackTest,
    ::testing::Values(FallbackCase{"Domain",
                                   [](FakeMachine& m) { m.join.resultCode = 2; },
                                   [](const SysInfoObj& r) { EXPECT_FALSE(r.PartOfDomain); },
                                   {"WMI Processor Count"}},
                      FallbackCase{"WorkgroupIsNoDomain",
                                   [](FakeMachine& m) { m.join.status = Platform::JoinStatus::WorkgroupName; },
                                   [](const SysInfoObj& r) { EXPECT_FALSE(r.PartOfDomain); },
                                   {}},
                      FallbackCase{"DisplayOutputs",
                                   [](FakeMachine& m) { m.failing = {"DisplayOutputs"}; },
                                   [](const SysInfoObj& r) { EXPECT_THAT(r.GPU, IsEmpty()); },
                                   {"Graphics Card"}},
                      FallbackCase{"NetworkInterfaces",
                                   [](FakeMachine& m) { m.failing = {"NetworkInterfaces"}; },
                                   [](const SysInfoObj& r) { EXPECT_EQ(r.MACAddress, Strings{"NA"}); },
                                   {"WMI Mac Addresses"}},
                      FallbackCase{"NoEthernet",
                                   [](FakeMachine& m) {
                                     // Both interfaces have addresses but neither is Ethernet, so
                                     // the list is empty. "NA" appears only when the query itself
                                     // fails, as in the case before.
                                     m.interfaces = {{Platform::NetworkInterfaceKind::Wireless, {1, 2, 3, 4, 5, 6}},
                                                     {Platform::NetworkInterfaceKind::Virtual, {1, 2, 3, 4, 5, 7}}};
                                   },
                                   [](const SysInfoObj& r) { EXPECT_THAT(r.MACAddress, IsEmpty()); },
                                   {}},
                      FallbackCase{"LidIsSilent",
                                   [](FakeMachine& m) { m.failing = {"LidPresent"}; },
                                   [](const SysInfoObj& r) { EXPECT_FALSE(r.LidPresent); },
                                   {}},
                      FallbackCase{"Battery",
                                   [](FakeMachine& m) { m.failing = {"BatteryDevicePresent"}; },
                                   [](const SysInfoObj& r) { EXPECT_FALSE(r.HasBattery); },
                                   {"WMI Battery Info"}},
                      FallbackCase{"RuntimeKeysMissing",
                                   [](FakeMachine& m) { m.failing = {"RuntimeVersionKeys"}; },
                                   [](const SysInfoObj& r) { EXPECT_THAT(r.CLRVersion, IsEmpty()); },
                                   {"CLR Version Error"}},
                      FallbackCase{"RuntimeEntriesBeforeTheFailureRemain",
                                   [](FakeMachine& m) { m.failing = {"RuntimeServicePack v4"}; },
                                   [](const SysInfoObj& r) { EXPECT_EQ(r.CLRVersion, Strings{"2.0.50727 2"}); },
                                   {"CLR Version Error"}},
                      FallbackCase{"OsSourceCannotBeOpened",
                                   [](FakeMachine& m) { m.failing = {"OpenOsInformation"}; },
                                   [](const SysInfoObj& r) {
                                     // Name and memory are both read from this source, so when it
                                     // cannot be opened both stay unset and a single label covers
                                     // them.
                                     EXPECT_FALSE(r.OS.has_value());
                                     EXPECT_FALSE(r.RAM.has_value());
                                   },
                                   {"Computer Info General"}},
                      FallbackCase{"OsName",
                                   [](FakeMachine& m) { m.failing = {"OsName"}; },
                                   [](const SysInfoObj& r) {
                                     // Once the source is open, its two values fail separately:
                                     // the memory is still read after the name has failed, and the
                                     // label names the part that went wrong.
                                     EXPECT_FALSE(r.OS.has_value());
                                     EXPECT_EQ(r.RAM, "8192");
                                   },
                                   {"Computer Info OS"}},
                      FallbackCase{"Memory",
                                   [](FakeMachine& m) { m.failing = {"Memory"}; },
                                   [](const SysInfoObj& r) {
                                     EXPECT_EQ(r.OS, "Microsoft Windows 10 Pro");
                                     EXPECT_FALSE(r.RAM.has_value());
                                   },
                                   {"Computer Info RAM"}},
                      FallbackCase{"UiCulture",
                                   [](FakeMachine& m) { m.failing = {"UserInterfaceCultureLcid"}; },
                                   [](const SysInfoObj& r) {
                                     // The formatting culture is read first, so it survives when
                                     // the second query fails; the other field keeps its 0.
                                     EXPECT_EQ(r.CurrentCulture, 1031);
                                     EXPECT_EQ(r.CurrentUICulture, 0);
                                   },
                                   {"Culture Info"}},
                      FallbackCase{"MonitorListKeepsThePrimaryPart",
                                   [](FakeMachine& m) { m.failing = {"Monitors"}; },
                                   [](const SysInfoObj& r) {
                                     // The primary part is stored before the list is asked for, so
                                     // it stays when the list fails. If the primary size fails
                                     // instead, as in the next case, there is no text at all.
                                     EXPECT_EQ(r.ScreenRes, "Primary: {Width=1920, Height=1080}");
                                     EXPECT_EQ(r.ScreenCount, 0);
                                   },
                                   {"Monitor Info"}},
                      FallbackCase{"PrimaryScreen",
                                   [](FakeMachine& m) { m.failing = {"PrimaryScreenSize"}; },
                                   [](const SysInfoObj& r) { EXPECT_FALSE(r.ScreenRes.has_value()); },
                                   {"Monitor Info"}},
                      FallbackCase{"UtcOffset",
                                   [](FakeMachine& m) { m.failing = {"UtcOffset"}; },
                                   [](const SysInfoObj& r) { EXPECT_EQ(r.OsWordLength, 64); },
                                   {"UTC Offset Error"}},
                      FallbackCase{"EveryStepFails",
                                   [](FakeMachine& m) {
                                     // Twelve failing queries but eleven labels, as a failed lid
                                     // query is not logged. The labels are compared in order, so
                                     // this case also fixes the order of the steps: moving a step
                                     // in the collection changes the list below. The UTC offset is
                                     // left working because the shared check expects 1.0 here.
                                     m.failing = {"ReadProcessorTopology",
                                                  "DomainJoinStatus",
                                                  "DisplayOutputs",
                                                  "NetworkInterfaces",
                                                  "LidPresent",
                                                  "BatteryDevicePresent",
                                                  "RuntimeVersionKeys",
                                                  "OsName",
                                                  "Memory",
                                                  "FormattingCultureLcid",
                                                  "PrimaryScreenSize",
                                                  "PointerWidth"};
                                   },
                                   [](const SysInfoObj& r) {
                                     EXPECT_EQ(r.CPU, Strings{"NA"});
                                     EXPECT_EQ(r.MACAddress, Strings{"NA"});
                                     EXPECT_THAT(r.GPU, IsEmpty());
                                   },
                                   {"WMI CPU Info", "WMI Processor Count", "Graphics Card", "WMI Mac Addresses",
                                    "WMI Battery Info", "CLR Version Error", "Computer Info OS", "Computer Info RAM",
                                    "Culture Info", "Monitor Info", "OS Word Length"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CollectionTest, EmptyRecord) {
  const SysInfoObj record = SysInfo::PopulateEmptyInfo();
  // Only the lists and texts are set to "NA"; numbers and flags keep the defaults of a new record.
  SysInfoObj expected;
  expected.CLRVersion = expected.MACAddress = expected.CPU = expected.GPU = {"NA"};
  expected.RAM = expected.OS = expected.ScreenRes = "NA";
  EXPECT_EQ(record, expected);
}

TEST_F(CollectionTest, ReducedRegistrationRecordIsWrittenInTheBackground) {
  // A 4-byte process under emulation, so the 64 expected below shows that the emulation query is
  // made for the reduced record too.
  machine.pointerWidth = 4;
  machine.emulated = true;
  const SysInfoObj record = SysInfo::GetSystemInformationForNewReg();

  // Starts from the empty record and fills in just the word length, the system name and the two
  // cultures. Everything else must remain as in the empty record, even though the fake machine
  // could supply it.
  SysInfoObj expected = SysInfo::PopulateEmptyInfo();
  expected.OsWordLength = 64;
  expected.OS = "Microsoft Windows 10 Pro";
  expected.CurrentCulture = 1031;
  expected.CurrentUICulture = 1033;
  EXPECT_EQ(record, expected);

  const std::string text = Tracker::SystemInfo::SysInfoXml::ToFileText(expected);
  // The record is returned without waiting for its file, so the test polls. It compares the whole
  // text rather than asking if the file exists, and the log is looked at only after the write has
  // come through.
  ASSERT_TRUE(WaitUntil([&] { return Platform::ReadWholeFile(InfoFile()) == text; }, std::chrono::seconds(10)));
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(CollectionTest, ReducedRecordStepsFailWithTheirLabels) {
  // Each of the three steps that add to the empty record fails, so the result equals that record.
  // The labels also show that one failure does not stop the steps after it.
  machine.failing = {"PointerWidth", "OsName", "FormattingCultureLcid"};
  const SysInfoObj record = SysInfo::GetSystemInformationForNewReg();
  EXPECT_EQ(record, SysInfo::PopulateEmptyInfo());
  EXPECT_EQ(LoggedLabels(), (Strings{"OS Word Length", "Computer Info OS", "Culture Info"}));
  // The file is written even when the steps fail. Waiting for it also keeps the background write
  // from running on while the fixture is being taken down.
  ASSERT_TRUE(WaitUntil([&] { return Platform::FileExists(InfoFile()); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace Quenwick::Testing
