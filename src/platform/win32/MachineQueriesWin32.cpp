// The machine description's queries answered by Windows itself: the processor
// topology and the system information, the processor's registry key, the
// display devices and monitors, the network adapters, the power
// capabilities, the directory membership, the .NET Framework setup keys, the
// version (RtlGetVersion, which no compatibility shim alters), the cultures,
// and the operating system's name from WMI over COM.
// Winsock first: the adapters' functions are declared only after it.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <lm.h>
#include <powrprof.h>
#include <wbemidl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MachineQueries.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

using Win32::Narrow;

[[noreturn]] void Fail(const std::string& what, DWORD code) {
  throw std::runtime_error(what + " failed (error " + std::to_string(code) + ")");
}

// A registry key opened for reading, closed on every path.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const std::wstring& path) {
    const LSTATUS status = ::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) key = nullptr;
  }
  ~RegistryKey() {
    if (key != nullptr) ::RegCloseKey(key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  bool Open() const { return key != nullptr; }
  HKEY Get() const { return key; }

  std::optional<std::string> Text(const wchar_t* name) const {
    if (key == nullptr) return std::nullopt;
    DWORD size = 0;
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
      return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return Narrow(value);
  }
  std::optional<DWORD> Number(const wchar_t* name) const {
    if (key == nullptr) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return value;
  }

 private:
  HKEY key = nullptr;
};

constexpr const wchar_t* kFrameworkSetupKey = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";

// COM for the calling thread, left as it was found: a thread of the host may
// have entered an apartment of another kind already, which serves as well.
class ComScope {
 public:
  ComScope() : result(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result; }

 private:
  HRESULT result;
};

template <typename T>
struct ComRelease {
  void operator()(T* pointer) const {
    if (pointer != nullptr) pointer->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : value(::SysAllocString(text)) {}
  ~Bstr() { ::SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return value; }

 private:
  BSTR value;
};

class Variant {
 public:
  Variant() { ::VariantInit(&value); }
  ~Variant() { ::VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* Get() { return &value; }

 private:
  VARIANT value;
};

void CheckCom(HRESULT result, const char* what) {
  if (FAILED(result)) Fail(what, static_cast<DWORD>(result));
}

// Win32_OperatingSystem's Name, read once when the source is opened.
std::string OperatingSystemNameFromWmi() {
  ComScope com;
  if (!com.Usable()) Fail("CoInitializeEx", static_cast<DWORD>(com.Result()));
  IWbemLocator* rawLocator = nullptr;
  CheckCom(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&rawLocator)),
           "CoCreateInstance(WbemLocator)");
  const ComPtr<IWbemLocator> locator(rawLocator);
  IWbemServices* rawServices = nullptr;
  const Bstr space(L"ROOT\\CIMV2");
  CheckCom(locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices),
           "IWbemLocator::ConnectServer");
  const ComPtr<IWbemServices> services(rawServices);
  CheckCom(::CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
           "CoSetProxyBlanket");
  IEnumWbemClassObject* rawRows = nullptr;
  const Bstr language(L"WQL");
  const Bstr query(L"SELECT Name FROM Win32_OperatingSystem");
  CheckCom(services->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                               nullptr, &rawRows),
           "IWbemServices::ExecQuery");
  const ComPtr<IEnumWbemClassObject> rows(rawRows);
  IWbemClassObject* rawRow = nullptr;
  ULONG returned = 0;
  CheckCom(rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, &rawRow, &returned), "IEnumWbemClassObject::Next");
  if (returned == 0 || rawRow == nullptr) throw std::runtime_error("Win32_OperatingSystem has no instance");
  const ComPtr<IWbemClassObject> row(rawRow);
  Variant name;
  CheckCom(row->Get(L"Name", 0, name.Get(), nullptr, nullptr), "IWbemClassObject::Get(Name)");
  if (name.Get()->vt != VT_BSTR || name.Get()->bstrVal == nullptr) throw std::runtime_error("the OS name is no text");
  return Narrow(name.Get()->bstrVal);
}

class WmiOsInformation final : public OsInformation {
 public:
  explicit WmiOsInformation(std::string osName) : name(std::move(osName)) {}
  std::string Name() const override { return name; }
  std::uint64_t TotalPhysicalMemoryBytes() const override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) Fail("GlobalMemoryStatusEx", ::GetLastError());
    return status.ullTotalPhys;
  }

 private:
  std::string name;
};

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info)) {
    Monitor m;
    m.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    reinterpret_cast<std::vector<Monitor>*>(found)->push_back(m);
  }
  return TRUE;
}

SYSTEM_POWER_CAPABILITIES PowerCapabilities() {
  SYSTEM_POWER_CAPABILITIES capabilities{};
  if (!::GetPwrCapabilities(&capabilities)) Fail("GetPwrCapabilities", ::GetLastError());
  return capabilities;
}

class WindowsMachineQueries final : public MachineQueries {
 public:
  ProcessorTopologyRead ReadProcessorTopology() const override {
    ProcessorTopologyRead read;
    DWORD size = 0;
    read.sizeProbeSucceeded = ::GetLogicalProcessorInformation(nullptr, &size) != FALSE;
    read.sizeProbeError = read.sizeProbeSucceeded ? 0 : ::GetLastError();
    if (read.sizeProbeSucceeded || read.sizeProbeError != ProcessorTopologyRead::kInsufficientBuffer) return read;
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    size = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    read.readSucceeded = ::GetLogicalProcessorInformation(entries.data(), &size) != FALSE;
    if (!read.readSucceeded) {
      read.readError = ::GetLastError();
      return read;
    }
    entries.resize(size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    for (const auto& entry : entries) {
      ProcessorTopologyEntry out;
      out.relationship = static_cast<ProcessorRelation>(entry.Relationship);
      out.flags = entry.Relationship == RelationProcessorCore ? entry.ProcessorCore.Flags : 0;
      out.processorMask = static_cast<std::uint32_t>(entry.ProcessorMask);
      read.entries.push_back(out);
    }
    return read;
  }

  ProcessorIdentity ReadProcessorIdentity() const override {
    const RegistryKey key(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    return {key.Text(L"VendorIdentifier"), key.Text(L"ProcessorNameString")};
  }

  OsVersion OperatingSystemVersion() const override {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion = ntdll == nullptr ? nullptr
                                                : reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
                                                      ::GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion == nullptr) throw std::runtime_error("RtlGetVersion is not there");
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion(&info) != 0) throw std::runtime_error("RtlGetVersion failed");
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, Narrow(info.szCSDVersion)};
  }

  std::uint16_t ProcessorArchitecture(bool native) const override {
    SYSTEM_INFO info{};
    if (native) {
      ::GetNativeSystemInfo(&info);
    } else {
      ::GetSystemInfo(&info);
    }
    return info.wProcessorArchitecture;
  }

  std::size_t PointerWidth() const override { return sizeof(void*); }

  bool RunsEmulatedOn64BitSystem() const override {
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64)) Fail("IsWow64Process", ::GetLastError());
    return wow64 != FALSE;
  }

  std::vector<DisplayOutput> DisplayOutputs() const override {
    std::vector<DisplayOutput> outputs;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
      outputs.push_back({Narrow(device.DeviceString), (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0});
      device = DISPLAY_DEVICEW{};
      device.cb = sizeof device;
    }
    return outputs;
  }

  std::vector<NetworkInterface> NetworkInterfaces() const override {
    const ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_ALL_INTERFACES;
    ULONG size = 16 * 1024;
    std::vector<std::uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer.assign(size, 0);
      result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    std::vector<NetworkInterface> interfaces;
    if (result == ERROR_NO_DATA) return interfaces;
    if (result != ERROR_SUCCESS) Fail("GetAdaptersAddresses", result);
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
      NetworkInterface item;
      switch (adapter->IfType) {
        case IF_TYPE_ETHERNET_CSMACD:
          item.kind = NetworkInterfaceKind::Ethernet;
          break;
        case IF_TYPE_IEEE80211:
          item.kind = NetworkInterfaceKind::Wireless;
          break;
        case IF_TYPE_SOFTWARE_LOOPBACK:
          item.kind = NetworkInterfaceKind::Loopback;
          break;
        case IF_TYPE_TUNNEL:
          item.kind = NetworkInterfaceKind::Tunnel;
          break;
        default:
          item.kind = NetworkInterfaceKind::Other;
          break;
      }
      item.physicalAddress.assign(adapter->PhysicalAddress, adapter->PhysicalAddress + adapter->PhysicalAddressLength);
      interfaces.push_back(std::move(item));
    }
    return interfaces;
  }

  bool LidPresent() const override { return PowerCapabilities().LidPresent != FALSE; }
  bool BatteryDevicePresent() const override { return PowerCapabilities().SystemBatteriesPresent != FALSE; }

  DomainJoin DomainJoinStatus() const override {
    LPWSTR name = nullptr;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    const NET_API_STATUS result = ::NetGetJoinInformation(nullptr, &name, &status);
    if (name != nullptr) ::NetApiBufferFree(name);
    if (result != NERR_Success) return {static_cast<std::uint32_t>(result), JoinStatus::Unknown};
    return {0, static_cast<JoinStatus>(status)};
  }

  std::vector<std::string> RuntimeVersionKeys() const override {
    std::vector<std::string> keys;
    const RegistryKey setup(HKEY_LOCAL_MACHINE, kFrameworkSetupKey);
    if (!setup.Open()) return keys;  // no .NET Framework
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = 256;
      const LSTATUS status = ::RegEnumKeyExW(setup.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) Fail("RegEnumKeyExW", static_cast<DWORD>(status));
      keys.push_back(Narrow(std::wstring_view(name, length)));
    }
    return keys;
  }

  std::optional<std::int32_t> RuntimeServicePack(const std::string& key) const override {
    const RegistryKey version(HKEY_LOCAL_MACHINE, std::wstring(kFrameworkSetupKey) + L"\\" + Win32::Widen(key));
    const auto servicePack = version.Number(L"SP");
    if (!servicePack) return std::nullopt;
    return static_cast<std::int32_t>(*servicePack);
  }

  std::unique_ptr<OsInformation> OpenOsInformation() const override {
    return std::make_unique<WmiOsInformation>(OperatingSystemNameFromWmi());
  }

  std::int32_t FormattingCultureLcid() const override { return static_cast<std::int32_t>(::GetUserDefaultLCID()); }
  std::int32_t UserInterfaceCultureLcid() const override {
    return static_cast<std::int32_t>(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT));
  }

  ScreenSize PrimaryScreenSize() const override {
    return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  std::vector<Monitor> Monitors() const override {
    std::vector<Monitor> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
  }
  std::int32_t MonitorCount() const override { return ::GetSystemMetrics(SM_CMONITORS); }

  std::chrono::seconds UtcOffset() const override { return SystemClock().UtcOffsetAt(SystemClock().Now()); }
};

}  // namespace

const MachineQueries& SystemMachineQueries() {
  static const WindowsMachineQueries* machine = new WindowsMachineQueries;
  return *machine;
}

}  // namespace Quenwick::Platform
