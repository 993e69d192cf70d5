// The request data texts of a sync, a registration and a version check.
#include <string>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/Common.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "platform/NumberFormat.h"
#include "reachout/ReachOut.h"
#include "transmit/CallHome.h"

namespace Quenwick::Tracker::Transmit {
namespace {

using Config::ConfigurationValues;

// Offsets in the index count UTF-16 code units, not bytes.
std::size_t Utf16Length(const std::string& utf8) {
  // Continuation bytes (10xxxxxx) add nothing. A lead byte adds one unit, or two from 0xF0 up,
  // because such characters need a surrogate pair: the bytes C3 A9 count 1, F0 9F 98 80 count 2.
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += (byte >= 0xF0) ? 2 : 1;
  }
  return units;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// An unset optional text still gives its line, with nothing after the colon, and a list stays on
// one line with "&&" between its items.
void AppendSysInfo(std::string& body, const SystemInfo::SysInfoObj& s) {
  const auto list = [](const std::vector<std::string>& items) { return Common::FormatListToString(items); };
  body += "LIDPRESENT:" + std::string(TrueFalse(s.LidPresent)) + "\n";
  body += "CPU:" + list(s.CPU) + "\n";
  body += "CPUARCHITECTURE:" + std::to_string(s.CPUArchitecture) + "\n";
  body += "CURRENTCULTURE:" + std::to_string(s.CurrentCulture) + "\n";
  body += "CURRENTUICULTURE:" + std::to_string(s.CurrentUICulture) + "\n";
  body += "GPU:" + list(s.GPU) + "\n";
  body += "HASBATTERY:" + std::string(TrueFalse(s.HasBattery)) + "\n";
  body += "MACADDRESS:" + list(s.MACAddress) + "\n";
  body += "OS:" + s.OS.value_or(std::string()) + "\n";
  body += "OSWORDLENGTH :" + std::to_string(s.OsWordLength) + "\n";
  body += "PARTOFDOMAIN:" + std::string(TrueFalse(s.PartOfDomain)) + "\n";
  body += "PROCESSORCOUNT:" + std::to_string(s.ProcessorCount) + "\n";
  body += "CORECOUNT:" + std::to_string(s.CoreCount) + "\n";
  body += "RAM:" + s.RAM.value_or(std::string()) + "\n";
  body += "SCREENCOUNT:" + std::to_string(s.ScreenCount) + "\n";
  body += "SCREENRESOLUTION:" + s.ScreenRes.value_or(std::string()) + "\n";
  body += "CLRVERSION:" + list(s.CLRVersion) + "\n";
  body += "UTCOFFSET:" + Platform::FormatGeneralNumber(s.UTCOffset) + "\n";
}

}  // namespace

std::string CallHome::FormExtraData(const std::optional<SystemInfo::SysInfoObj>& record, bool isClosing, bool isSync) {
  auto& app = AppState::Get();
  const auto config = app.ConfigObj();
  if (!config) throw std::runtime_error("no client state to describe");

  std::string index = "*CONFIG#0";
  std::string body = "****CONFIG\n";
  const ConfigurationValues v = config->Snapshot();
  std::int64_t logSeq = EventLog::GetLogSeqNum();
  if (logSeq == -1) logSeq = v.SEQ;
  const auto counters = EventLog::GetLogSessionCountAndTime();

  body += "LOGSEQ:" + std::to_string(logSeq) + "\n";
  body += "PRIVACYMODE:" + std::to_string(static_cast<int>(v.PrivacyMode)) + "\n";
  auto section = [&](const char* name) {
    index += "*" + std::string(name) + "#" + std::to_string(Utf16Length(body));
    body += "****" + std::string(name) + "\n";
  };
  if (v.ProductInfoSectionChange > 0) {
    section("PRODINFO");
    body += "PRODVERSION:" + v.ProdVer + "\n";
    body += "PRODBUILDNUM:" + v.ProdBuildNum + "\n";
    body += "PRODEDITION:" + v.ProdEdition + "\n";
    body += "PRODUCTLANGUAGE:" + v.ProductLanguage + "\n";
    body += "BUILDKEY:" + v.BuildKey + "\n";
  }
  if (isSync) {
    section("LOGINFO");
    body += "SESSIONS:" + std::to_string(counters.sessionCount) + "\n";
    body += "RUNTIME:" + std::to_string(counters.runMinutes) + "\n";
  }
  if (record) {
    section("SYSINFO");
    AppendSysInfo(body, *record);
  }
  const bool sendReachOut = !(ReachOut::WindowOpened.load() || isClosing);
  section("INSTRUCTIONS");
  body += std::string("SendReachOut:") + (sendReachOut ? "1" : "0");

  std::string unsent;
  {
    std::lock_guard lock(app.FTListLocker);
    config->Update([&](ConfigurationValues& values) {
      for (auto& feature : values.FeatureList) {
        if (!feature.Sent) {
          unsent += feature.FeatureName + ";";
          feature.Sent = true;
        }
      }
    });
  }
  if (!unsent.empty()) {
    unsent.pop_back();
    body += "\nFTlist:" + unsent;
  }
  Config::Configuration::SaveConfig(*config);
  return index + "\n" + body;
}

// Unlike FormExtraData, this gives plain lines without index or headings, and neither marks
// features nor saves anything.
std::string CallHome::FormExtraDataVerCheck() {
  const auto config = AppState::Get().ConfigObj();
  if (!config) throw std::runtime_error("no client state to describe");
  const ConfigurationValues v = config->Snapshot();
  return "PRODVERSION:" + v.ProdVer + "\n" + "PRODBUILDNUM:" + v.ProdBuildNum + "\n" + "PRODEDITION:" + v.ProdEdition +
         "\n" + "PRODUCTLANGUAGE:" + v.ProductLanguage + "\n";
}

}  // namespace Quenwick::Tracker::Transmit
