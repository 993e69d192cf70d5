// The machine description's queries answered from the Linux kernel's trees
// (sysfs, procfs), the system's configuration files, libpci's name database and
// ICU's locale table.
#include "platform/posix/MachineQueriesLinux.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

extern "C" {
#include <pci/pci.h>
}

#include "platform/Clock.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
namespace {

namespace fs = std::filesystem;

constexpr int kArpEther = 1;  // ARPHRD_ETHER
constexpr int kArpLoopback = 772;
// IPIP, IPv6-in-IPv4, GRE, IPv6 tunnels and the type of a TUN device.
// Never destroyed: a collection may still run on a worker while the host exits.
const std::set<int>& kTunnelTypes = *new std::set<int>{768, 769, 776, 778, 823, 65534};

// A sysfs or procfs attribute without its trailing line end; absent when the
// file is missing or cannot be read (some attributes refuse reads).
std::optional<std::string> ReadAttribute(const fs::path& path) {
  try {
    auto text = Posix::ReadSystemFile(path.string());
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    return text;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Base 0 lets strtol read both forms sysfs uses: "0x8086" gives 32902 and "12" gives 12. Text
// after the digits is ignored. A missing or empty file, text without a leading number and an
// overflowing value all come back as absent, so callers choose their own default.
std::optional<long> ReadNumber(const fs::path& path) {
  const auto text = ReadAttribute(path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text->c_str(), &end, 0);
  if (errno != 0 || end == text->c_str()) return std::nullopt;
  return value;
}

// The error_code overload turns a failed lookup, such as a folder that may not be searched, into
// false instead of an exception.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Names of the entries of a folder, sorted; empty when the folder is missing.
std::vector<std::string> SortedEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while listing ends the loop and keeps the names read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // The system lists a folder in no fixed order. Sorting makes results repeatable, and Monitors
  // depends on it to choose the same primary each time.
  std::sort(names.begin(), names.end());
  return names;
}

bool AnyEntryStartsWith(const fs::path& folder, const std::string& prefix) {
  for (const auto& name : SortedEntries(folder)) {
    // Searching backwards from position 0 can match only at the start, so "PNP0C0D:00" matches the
    // prefix "PNP0C0D" without the rest of the name being scanned.
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string ToLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

utsname Uname() {
  utsname name{};
  if (::uname(&name) != 0) throw std::system_error(errno, std::generic_category(), "uname");
  return name;
}

std::uint16_t ArchitectureOfMachineName(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return kArchitectureAMD64;
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return kArchitectureIntel;
  if (machine == "aarch64" || machine == "arm64") return kArchitectureARM64;
  if (machine == "ia64") return kArchitectureIA64;
  // Names outside the lists, such as "armv7l" or "riscv64", end here.
  return kArchitectureUnknown;
}

// One value of an os-release file, its quotes and escapes removed.
std::string UnquoteOsReleaseValue(std::string value) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one. Inside double quotes a backslash is dropped and the next character kept, so "a\"b"
  // becomes a"b. Text in single quotes is taken literally.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '"') {
      std::string plain;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        plain += value[i];
      }
      value = plain;
    }
  }
  return value;
}

// Splits the text into lines at the first '=' of each. Comments, empty lines and lines without '='
// are skipped, and a key given twice keeps its last value. The last line needs no line end.
std::map<std::string, std::string> ParseOsRelease(const std::string& text) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const auto equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = UnquoteOsReleaseValue(line.substr(equals + 1));
  }
  return values;
}

// The name is fixed when the object is made, while the memory size is asked of the kernel on each
// call.
class LinuxOsInformation final : public OsInformation {
 public:
  explicit LinuxOsInformation(std::string name) : osName(std::move(name)) {}
  std::string Name() const override { return osName; }
  std::uint64_t TotalPhysicalMemoryBytes() const override {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) throw std::system_error(errno, std::generic_category(), "sysinfo");
    // The kernel counts memory in units of mem_unit bytes. Widening before the multiplication
    // keeps the product from overflowing where unsigned long has 32 bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  }

 private:
  std::string osName;
};

// The locale setting for one category, in the order the C library resolves it.
std::string LocaleSetting(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    // A variable that is set but empty counts as unset, as in the C library.
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// A damaged name database is not the machine's fault; its warnings are dropped.
void IgnorePciWarning(char*, ...) {}

// Name of the adapter behind a DRM card: its PCI vendor and device from the
// name database, else the kernel driver's name.
std::string AdapterName(const fs::path& card) {
  const auto vendor = ReadNumber(card / "device" / "vendor");
  const auto device = ReadNumber(card / "device" / "device");
  if (vendor && device) {
    pci_access* access = pci_alloc();
    if (access != nullptr) {
      // Has to be set before the lookup, which is what loads the name database and may warn about
      // it.
      access->warning = IgnorePciWarning;
      char buffer[512];
      const char* name =
          pci_lookup_name(access, buffer, sizeof buffer, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                          static_cast<int>(*vendor), static_cast<int>(*device));
      // Copied out before pci_cleanup releases what the access object holds.
      std::string text = name != nullptr ? std::string(name) : std::string();
      pci_cleanup(access);
      if (!text.empty()) return text;
    }
  }
  std::error_code ec;
  // The driver entry is a symbolic link whose last part is the driver's name: a link ending in
  // "drivers/virtio-pci" gives "virtio-pci". Without a link the card's own name, such as "card0",
  // is the last resort.
  const auto driver = fs::read_symlink(card / "device" / "driver", ec);
  if (!ec) return driver.filename().string();
  return card.filename().string();
}

// One output socket of a graphics card. The card member is the folder of the card itself, not of
// the connector, so connectors of one card share the same value.
struct DrmConnector {
  fs::path card;
  bool attached = false;
  std::optional<ScreenSize> preferredMode;
};

// Connectors are named after their card: "card0-HDMI-A-1".
std::vector<DrmConnector> ReadDrmConnectors(const fs::path& drm) {
  static const std::regex& connectorName =
      *new std::regex(R"((card[0-9]+)-.+)");  // never destroyed (used by workers at exit)
  static const std::regex& modeText =
      *new std::regex(R"(([0-9]+)x([0-9]+).*)");  // never destroyed (used by workers at exit)
  std::vector<DrmConnector> connectors;
  for (const auto& name : SortedEntries(drm)) {
    std::smatch match;
    if (!std::regex_match(name, match, connectorName)) continue;
    DrmConnector connector;
    connector.card = drm / match[1].str();
    const fs::path folder = drm / name;
    const auto status = ReadAttribute(folder / "status");
    const auto enabled = ReadAttribute(folder / "enabled");
    connector.attached = status == "connected" && (!enabled || *enabled == "enabled");
    if (const auto modes = ReadAttribute(folder / "modes")) {
      const std::string first = modes->substr(0, modes->find('\n'));
      std::smatch size;
      if (std::regex_match(first, size, modeText)) {
        connector.preferredMode = ScreenSize{std::stoi(size[1].str()), std::stoi(size[2].str())};
      }
    }
    connectors.push_back(std::move(connector));
  }
  return connectors;
}

// Expects hexadecimal groups separated by colons: "00:1a:2b" gives the bytes 0, 26 and 43. Empty
// text gives no bytes.
std::vector<std::uint8_t> ParseHardwareAddress(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(start, end - start), nullptr, 16)));
    start = end + 1;
  }
  return bytes;
}

class LinuxMachineQueries final : public MachineQueries {
 public:
  explicit LinuxMachineQueries(std::string treeRoot) : root(std::move(treeRoot)) {}

  ProcessorTopologyRead ReadProcessorTopology() const override {
    ProcessorTopologyRead read;
    const fs::path cpus = At("/sys/devices/system/cpu");
    if (!Exists(cpus)) {
      // A missing processor folder is reported as a failed read, so the caller can tell it from a
      // successful read without entries.
      read.readSucceeded = false;
      read.readError = ENOENT;
      return read;
    }
    static const std::regex& cpuName = *new std::regex(R"(cpu([0-9]+))");  // never destroyed (used by workers at exit)
    // A core is known by its package, die and core number; one entry per core
    // and one per package, each with the mask of its logical processors.
    std::map<std::tuple<long, long, long>, std::pair<std::uint32_t, int>> cores;
    std::map<long, std::uint32_t> packages;
    for (const auto& name : SortedEntries(cpus)) {
      std::smatch match;
      if (!std::regex_match(name, match, cpuName)) continue;
      const fs::path topology = cpus / name / "topology";
      const auto core = ReadNumber(topology / "core_id");
      if (!core) continue;  // offline processors have no topology
      // A package that is unknown, or that the kernel gives as -1, still leaves the core its entry
      // but adds no package entry.
      const long package = ReadNumber(topology / "physical_package_id").value_or(-1);
      const long die = ReadNumber(topology / "die_id").value_or(0);
      const unsigned long index = std::stoul(match[1].str());
      // The masks hold 32 bits. Processors from number 32 on add no bit, since such a shift would
      // be undefined, but they still count towards their core below.
      const std::uint32_t bit = index < 32 ? (std::uint32_t{1} << index) : 0;
      // Processors with the same package, die and core number are threads of one core. If cpu0 and
      // cpu4 share a core, its entry ends with mask 0x11 and count 2.
      auto& entry = cores[{package, die, *core}];
      entry.first |= bit;
      entry.second += 1;
      if (package >= 0) packages[package] |= bit;
    }
    for (const auto& [key, value] : cores) {
      // Decided from the count rather than from the mask, which misses processors above 31.
      const std::uint8_t smt = value.second > 1 ? 1 : 0;
      read.entries.push_back({ProcessorRelation::ProcessorCore, smt, value.first});
    }
    for (const auto& [key, mask] : packages) {
      read.entries.push_back({ProcessorRelation::ProcessorPackage, 0, mask});
    }
    return read;
  }

  ProcessorIdentity ReadProcessorIdentity() const override {
    const auto text = Posix::ReadSystemFile(At("/proc/cpuinfo").string());
    if (!text) throw std::runtime_error("The processor list cannot be read.");
    ProcessorIdentity identity;
    std::size_t start = 0;
    // Only the first processor's block counts; it ends at the first empty line.
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      const std::string line = text->substr(start, end - start);
      start = end + 1;
      if (line.empty()) break;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (key == "vendor_id" && !identity.vendor) identity.vendor = value;
      if (key == "model name" && !identity.name) identity.name = value;
    }
    return identity;
  }

  OsVersion OperatingSystemVersion() const override {
    const utsname name = Uname();
    static const std::regex& release =
        *new std::regex(R"(([0-9]+)\.([0-9]+)(?:\.([0-9]+))?.*)");  // never destroyed (used by workers at exit)
    std::cmatch match;
    OsVersion version;
    if (std::regex_match(name.release, match, release)) {
      version.major = static_cast<std::uint32_t>(std::stoul(match[1].str()));
      version.minor = static_cast<std::uint32_t>(std::stoul(match[2].str()));
      version.build = match[3].matched ? static_cast<std::uint32_t>(std::stoul(match[3].str())) : 0;
    }
    return version;
  }

  std::uint16_t ProcessorArchitecture(bool native) const override {
    // Only the x86 pair is translated below. A 32-bit process on an ARM64 kernel still gets the
    // ARM64 code, whatever the native flag says.
    const std::uint16_t code = ArchitectureOfMachineName(Uname().machine);
    // A 32-bit process on a 64-bit x86 machine sees an x86 processor.
    if (!native && PointerWidth() == 4 && code == kArchitectureAMD64) return kArchitectureIntel;
    return code;
  }

  std::size_t PointerWidth() const override { return sizeof(void*); }

  bool RunsEmulatedOn64BitSystem() const override {
    if (PointerWidth() != 4) return false;
    const std::uint16_t code = ArchitectureOfMachineName(Uname().machine);
    return code == kArchitectureAMD64 || code == kArchitectureARM64 || code == kArchitectureIA64;
  }

  std::vector<DisplayOutput> DisplayOutputs() const override {
    std::vector<DisplayOutput> outputs;
    // Connectors of one card share an adapter name, so the name is looked up once per card instead
    // of opening the name database for each connector. Detached connectors are listed as well,
    // with their flag false.
    std::map<fs::path, std::string> adapterNames;
    for (const auto& connector : ReadDrmConnectors(At("/sys/class/drm"))) {
      auto known = adapterNames.find(connector.card);
      if (known == adapterNames.end()) {
        known = adapterNames.emplace(connector.card, AdapterName(connector.card)).first;
      }
      outputs.push_back({known->second, connector.attached});
    }
    return outputs;
  }

  std::vector<NetworkInterface> NetworkInterfaces() const override {
    const fs::path net = At("/sys/class/net");
    std::vector<std::pair<long, NetworkInterface>> found;
    for (const auto& name : SortedEntries(net)) {
      const fs::path folder = net / name;
      const auto type = ReadNumber(folder / "type");
      // Skips entries that are not interfaces, such as the "bonding_masters" file, which has no
      // type below it.
      if (!type) continue;
      NetworkInterface item;
      // Must come before the type checks: wireless interfaces usually report the Ethernet type too
      // and would otherwise be listed as Ethernet. A type that no branch knows keeps the default
      // kind.
      if (Exists(folder / "wireless") || Exists(folder / "phy80211")) {
        item.kind = NetworkInterfaceKind::Wireless;
      } else if (*type == kArpLoopback) {
        item.kind = NetworkInterfaceKind::Loopback;
      } else if (kTunnelTypes.count(static_cast<int>(*type)) != 0) {
        item.kind = NetworkInterfaceKind::Tunnel;
      } else if (*type == kArpEther) {
        // Bridges, veth pairs, TAP devices and the like have no device behind them.
        item.kind = Exists(folder / "device") ? NetworkInterfaceKind::Ethernet : NetworkInterfaceKind::Virtual;
      }
      const auto address = ReadAttribute(folder / "address");
      if (address && !address->empty()) item.physicalAddress = ParseHardwareAddress(*address);
      found.emplace_back(ReadNumber(folder / "ifindex").value_or(0), std::move(item));
    }
    // Orders the interfaces by kernel index instead of by name. Those without a readable index
    // count as 0 and come first, and the stable sort keeps equal ones in name order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NetworkInterface> interfaces;
    for (auto& entry : found) interfaces.push_back(std::move(entry.second));
    return interfaces;
  }

  bool LidPresent() const override {
    // Either sign is enough: a lid entry in procfs or a lid device on the ACPI bus.
    return !SortedEntries(At("/proc/acpi/button/lid")).empty() ||
           AnyEntryStartsWith(At("/sys/bus/acpi/devices"), "PNP0C0D");
  }

  bool BatteryDevicePresent() const override { return AnyEntryStartsWith(At("/sys/bus/acpi/devices"), "ACPI0003"); }

  DomainJoin DomainJoinStatus() const override {
    return {0, JoinedToDirectory() ? JoinStatus::DomainName : JoinStatus::Unjoined};
  }

  std::vector<std::string> RuntimeVersionKeys() const override {
    // The set merges a version installed in several folders into one key. It sorts as text, so
    // "10.0.0" comes before "8.0.0" and the last key need not be the newest.
    std::set<std::string> versions;
    for (const char* folder : {"/usr/share/dotnet", "/usr/lib/dotnet", "/usr/lib64/dotnet", "/opt/dotnet"}) {
      const fs::path runtimes = At(folder) / "shared" / "Microsoft.NETCore.App";
      for (const auto& name : SortedEntries(runtimes)) versions.insert(name);
    }
    std::vector<std::string> keys;
    for (const auto& version : versions) keys.push_back("v" + version);
    return keys;
  }

  // .NET runtimes carry no service-pack number.
  std::optional<std::int32_t> RuntimeServicePack(const std::string&) const override { return std::nullopt; }

  std::unique_ptr<OsInformation> OpenOsInformation() const override {
    // The search moves on to the next key or file until a non-empty name turns up, so a file
    // without a usable name does not end it. If none has one, the kernel's name and release are
    // used, as in "Linux 6.8.0".
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
      const auto text = ReadAttribute(At(file));
      if (!text) continue;
      const auto values = ParseOsRelease(*text);
      for (const char* key : {"PRETTY_NAME", "NAME"}) {
        const auto found = values.find(key);
        if (found != values.end() && !found->second.empty()) {
          return std::make_unique<LinuxOsInformation>(found->second);
        }
      }
    }
    const utsname name = Uname();
    return std::make_unique<LinuxOsInformation>(std::string(name.sysname) + " " + name.release);
  }

  // Numbers and messages may follow different locales. With LANG=en_US.UTF-8 and
  // LC_NUMERIC=de_DE.UTF-8 the two methods return different ids, unless LC_ALL overrides both.
  std::int32_t FormattingCultureLcid() const override { return LcidOfLocaleName(LocaleSetting("LC_NUMERIC")); }
  std::int32_t UserInterfaceCultureLcid() const override { return LcidOfLocaleName(LocaleSetting("LC_MESSAGES")); }

  ScreenSize PrimaryScreenSize() const override {
    const auto monitors = Monitors();
    // Without an attached monitor the default ScreenSize is returned rather than an error.
    return monitors.empty() ? ScreenSize{} : monitors.front().size;
  }

  // Monitors are the attached connectors with a mode, each at its preferred
  // mode; the first one is the primary.
  std::vector<Monitor> Monitors() const override {
    std::vector<Monitor> monitors;
    for (const auto& connector : ReadDrmConnectors(At("/sys/class/drm"))) {
      if (!connector.attached || !connector.preferredMode) continue;
      // The list is still empty only when the first monitor is added, so exactly that one gets the
      // primary flag.
      monitors.push_back({*connector.preferredMode, monitors.empty()});
    }
    return monitors;
  }

  std::int32_t MonitorCount() const override { return static_cast<std::int32_t>(Monitors().size()); }

  std::chrono::seconds UtcOffset() const override {
    const Clock& clock = Clock::Current();
    // The offset depends on the date where daylight saving applies, so it is asked for the present
    // moment and should not be kept by callers.
    return clock.UtcOffsetAt(clock.Now());
  }

 private:
  // Joined as strings on purpose: the path operator "/" would drop root when the right side is
  // absolute. Root "/tmp/tree" and "/etc/os-release" give "/tmp/tree/etc/os-release".
  fs::path At(const char* path) const { return fs::path(root + path); }

  // Joined through sssd (a configured domain section; a configuration the
  // process may not read counts, since it exists only once a join was set up)
  // or through winbind (an ADS security mode in the Samba configuration).
  bool JoinedToDirectory() const {
    const fs::path sssd = At("/etc/sssd/sssd.conf");
    if (Exists(sssd)) {
      const auto text = ReadAttribute(sssd);
      if (!text || text->find("[domain/") != std::string::npos) return true;
    }
    if (const auto samba = ReadAttribute(At("/etc/samba/smb.conf"))) {
      static const std::regex& adsMode =
          *new std::regex(R"(^\s*security\s*=\s*ads\s*$)",
                          std::regex::icase | std::regex::multiline);  // never destroyed (used by workers at exit)
      if (std::regex_search(*samba, adsMode)) return true;
    }
    return false;
  }

  std::string root;
};

}  // namespace

std::unique_ptr<MachineQueries> CreateLinuxMachineQueries(std::string root) {
  return std::make_unique<LinuxMachineQueries>(std::move(root));
}

const MachineQueries& SystemMachineQueries() {
  // Made once, on first use, and deliberately released from its owner so that no destructor runs
  // at exit while a worker may still be asking.
  static const MachineQueries* machine = CreateLinuxMachineQueries("").release();
  return *machine;
}

// Turns a POSIX locale name into a Windows locale id through ICU. "sr_RS.UTF-8@latin" loses its
// encoding, gains the script the modifier names and is looked up as "sr_Latn_RS". "de_DE@euro" is
// looked up as plain "de_DE".
std::int32_t LcidOfLocaleName(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  // These names mean no particular language, so they get 127, the id of the invariant culture,
  // without asking ICU.
  if (base.empty() || base == "C" || base == "POSIX") return 127;
  const auto at = name.find('@');
  std::string modifier = at == std::string::npos ? std::string() : ToLower(name.substr(at + 1));
  // The script modifiers name a script; other modifiers (euro, ...) add nothing.
  std::string script;
  if (modifier == "latin") script = "Latn";
  if (modifier == "cyrillic") script = "Cyrl";
  if (!script.empty()) {
    const auto underscore = base.find('_');
    // ICU expects the script between language and region. A name without a region just gets it
    // appended: "sr" becomes "sr_Latn".
    base = underscore == std::string::npos ? base + "_" + script
                                           : base.substr(0, underscore) + "_" + script + base.substr(underscore);
  }
  const std::uint32_t lcid = uloc_getLCID(base.c_str());
  // ICU returns 0 for a locale it has no id for. Callers get 4096 instead, the id Windows uses for
  // locales without one of their own.
  return lcid == 0 ? 4096 : static_cast<std::int32_t>(lcid);
}

}  // namespace Quenwick::Platform
