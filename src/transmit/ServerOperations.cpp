// The five server operations and how their answers are read.
#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "platform/Guid.h"
#include "reachout/ReachOut.h"
#include "sysinfo/SysInfo.h"
#include "transmit/CallHome.h"
#include "transmit/SyncJobs.h"

namespace Quenwick::Tracker::Transmit {
namespace {

using Config::Configuration;
using Config::ConfigurationValues;

// Gives an empty string for blank text. The last position is inclusive, hence the + 1: for "  ab "
// first is 2 and last is 3, so 2 characters are kept.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can have.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keeps empty pieces: "a;;b" split at ";" gives "a", "" and "b". Even an empty text gives one
// empty piece, so the result always has an element 0. The separator must not be empty, or start
// would never advance.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// A decimal integer, optionally signed, blanks allowed around it; throws
// otherwise (the answer is then a failure of its operation).
template <typename Int>
Int ParseInteger(std::string_view text, const char* what) {
  const std::string trimmed = Trim(text);
  std::string_view digits = trimmed;
  // std::from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  Int value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing characters such as "12x". A value outside Int's range is
  // reported through error, so 40000 is refused for a 16-bit integer.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::invalid_argument(std::string("not a valid number for ") + what + ": '" + std::string(text) + "'");
  }
  return value;
}

bool IsStatusWord(const std::string& answer) {
  return answer == "CONNERROR" || answer == "AuthFail" || answer == "ServerError" || answer == "ResponseError";
}

std::int32_t StatusCode(const std::string& answer) {
  if (answer == "CONNERROR") return -2;
  if (answer == "AuthFail") return -3;
  if (answer == "ServerError") return -4;
  // Callers ask IsStatusWord first, so the one word left here is "ResponseError". A word added
  // there needs its own code here.
  return -5;
}

// The end of a mute period of `minutes` (times 60, added to Unix
// milliseconds). A server value beyond the 64-bit range mutes to the end of
// that range instead of wrapping round to a time long past.
std::int64_t MuteEnd(std::int64_t nowMilliseconds, std::int64_t minutes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The limits are checked by division before multiplying, and by subtraction before adding,
  // because signed overflow would be undefined behaviour.
  if (minutes > kMax / 60) return kMax;
  if (minutes < kMin / 60) return kMin;
  const std::int64_t offset = minutes * 60;
  if (offset > 0 && nowMilliseconds > kMax - offset) return kMax;
  if (offset < 0 && nowMilliseconds < kMin - offset) return kMin;
  return nowMilliseconds + offset;
}

std::string LogPath() { return FileHandler::PathOf(FileHandler::kLogFile); }

std::string CallHomeUrl() {
  const auto config = AppState::Get().ConfigObj();
  // The object can be missing, for instance after RegisterNew was refused and cleared it. The
  // operations call this inside their try blocks, so the throw becomes a logged failure.
  if (!config) throw std::runtime_error("no client state");
  return config->Read([](const ConfigurationValues& v) { return v.CallHomeUrl; });
}

// What a sync answer asks for besides the settings.
struct SyncFlags {
  // Result: set once a "logseq" line has been applied.
  bool stop = false;
  // Input: the answer's first line was PURGELOG or NOLOG.
  bool deleteLog = false;
};

// One setting line of a CONFIG block or a registration answer. In a sync
// answer "logseq" also stops the upload and, after PURGELOG or NOLOG, starts a
// new event log.
void ApplySettingLine(const std::string& line, SyncFlags* sync) {
  const auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return;
  const std::string key = Lower(line.substr(0, colon));
  const std::string value = line.substr(colon + 1);
  auto config = AppState::Get().ConfigObj();
  if (!config) throw std::runtime_error("no client state for the settings");
  auto set = [&](auto&& change) { config->Update(change); };
  if (key == "clientid") {
    set([&](ConfigurationValues& v) { v.ClientID = value; });
  } else if (key == "serverkey") {
    set([&](ConfigurationValues& v) { v.SPUK = value; });
  } else if (key == "synctimethreshold") {
    config->SetSyncTimeThreshold(ParseInteger<std::int32_t>(value, key.c_str()));
  } else if (key == "versiontimethreshold") {
    const auto n = ParseInteger<std::int32_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.VerCheckTimeThreshold = n; });
  } else if (key == "messagetimethreshold") {
    config->SetMessageCheckTimeThreshold(ParseInteger<std::int32_t>(value, key.c_str()));
  } else if (key == "systemtimethreshold") {
    const auto n = ParseInteger<std::int32_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.SystemInfoCheckTimeThreshold = n; });
  } else if (key == "debugenabled") {
    const auto n = ParseInteger<std::int32_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.DebugEnabled = n; });
  } else if (key == "ftflag") {
    const auto n = ParseInteger<std::int16_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.FTFlag = n; });
  } else if (key == "filesizethreshold") {
    const auto n = ParseInteger<std::int32_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.FileSizeThresholdKB = n; });
  } else if (key == "ftlist") {
    CallHome::SaveFeatureList(value);
  } else if (key == "ftwhitelist") {
    std::lock_guard lock(AppState::Get().FTListLocker);
    set([&](ConfigurationValues& v) { v.FeatureWhitelist = Split(value, ";"); });
  } else if (key == "logseq") {
    const auto n = ParseInteger<std::int32_t>(value, key.c_str());
    set([&](ConfigurationValues& v) { v.SEQ = n; });
    if (sync != nullptr) {
      sync->stop = true;
      if (sync->deleteLog) EventLog::CreateLogFile(LogPath());
    }
  } else if (key == "callhomeurl") {
    set([&](ConfigurationValues& v) { v.CallHomeUrl = value; });
  } else if (key == "mute") {
    std::int64_t minutes = 0;
    try {
      minutes = ParseInteger<std::int64_t>(value, key.c_str());
    } catch (const std::invalid_argument&) {
      return;  // a mute value that is not a number is ignored
    }
    const std::int64_t until = MuteEnd(Platform::UnixMilliseconds(), minutes);
    set([&](ConfigurationValues& v) { v.MTime = until; });
  }
}

}  // namespace

bool CallHome::Sync(const std::optional<SystemInfo::SysInfoObj>& record, bool isClosing) {
  try {
    auto& app = AppState::Get();
    auto config = app.ConfigObj();
    if (!config) return false;
    const std::string url = CallHomeUrl();
    Cookie cookie;
    const auto answer = DoCallHome(url, "sync", FormExtraData(record, isClosing, true), cookie);
    const bool signatureValid = answer && VerifyMac(*answer);
    const auto lastSync = config->Read([](const ConfigurationValues& v) { return v.LastSync; });
    const bool stale = Configuration::ElapsedMinutesSince(lastSync) >= 30.0 * 24 * 60;
    if (!answer || *answer == "CONNERROR") return false;
    if (!signatureValid && !stale) return true;  // an answer nobody vouches for changes nothing

    if (answer->starts_with("FLUSHALL")) {
      if (isClosing) return false;
      // An unsigned order to wipe the installation is obeyed only when it came
      // over https with a verified certificate: over plain http anyone on the
      // way could send it and hand the client a server key of their choosing.
      if (!signatureValid && !url.starts_with("https://")) {
        FileHandler::LogError("Sync", "an unsigned FLUSHALL over http was refused");
        return true;
      }
      FlushAndRegisterAgain();
      return true;
    }
    config->Update([](ConfigurationValues& v) { v.ProductInfoSectionChange = 0; });
    if (config->Read([](const ConfigurationValues& v) { return v.PrivacyMode; }) != QWPrivacyMode::Off) return true;

    bool stop = false;
    const std::string firstLine = ParseSyncResponse(*answer, stop, signatureValid);
    if (!stop && signatureValid) {
      if (cookie.IsEmpty()) throw std::runtime_error("the sync answer set no session cookie for the upload");
      EventLog::CompressedLog uploaded;
      const auto answerToUpload = DoSecondRequest(firstLine, cookie, uploaded);
      if (!answerToUpload) throw std::runtime_error("the log upload got no answer");
      if (Lower(Trim(*answerToUpload)) == "accepted") EventLog::CreateLogFileAfterUpload(LogPath(), uploaded);
    }
    return true;
  } catch (const std::exception& e) {
    FileHandler::LogError("Sync", e.what());
    return false;
  }
}

void CallHome::FlushAndRegisterAgain() {
  auto& app = AppState::Get();
  const auto settings = app.Qwc();
  if (!settings) throw std::runtime_error("no host settings to register with");
  EventLog::DeleteLogFile();
  FileHandler::DeleteConfigandSysInfo();
  auto fresh = Configuration::CreateConfig(*settings);
  const std::string sessionID = Platform::NewGuidText();
  fresh->Update([&](ConfigurationValues& v) { v.SessionID = sessionID; });
  app.SetConfigObj(fresh);
  const auto description = SystemInfo::SysInfo::GetSystemInformationForNewReg();
  Configuration::CreateKeyPair(*fresh);
  Configuration::SaveConfig(*fresh);
  RegisterNew(description);
  if (app.ConfigObj()) SyncJobs::QueueCollectSysInfoAndSyncAfterFlush();
}

std::string CallHome::ParseSyncResponse(const std::string& answer, bool& stop, bool signatureValid) {
  // An unsigned answer ends here in effect: stop is true, no block is read and only the first line
  // is returned.
  stop = !signatureValid;
  const auto lineFeed = answer.find('\n');
  if (lineFeed == std::string::npos) throw std::runtime_error("the sync answer has no line feed");
  const std::string firstLine = answer.substr(0, lineFeed);
  const bool nothingToUpload = firstLine == "null";
  bool deleteLog = false;
  // The log is not touched here. deleteLog is handed down, and a "logseq" line in a CONFIG block
  // then starts the new log.
  if (signatureValid && (firstLine.starts_with("PURGELOG") || firstLine.starts_with("NOLOG"))) {
    deleteLog = true;
    stop = true;
  }
  if (signatureValid) {
    // Blocks are separated by an empty line, and the first one begins with the answer's first
    // line. "null\n\n****CONFIG\nmute:5" gives "null" and a CONFIG block with one setting.
    for (const auto& block : Split(answer, "\n\n")) {
      if (block.starts_with("****CONFIG")) {
        ParseConfigResponse(block, stop, deleteLog);
      } else if (block.starts_with("****REACHOUT")) {
        ParseReachOutResponse(block);
      }
    }
    // Set after the loop, because ParseConfigResponse assigns stop anew for each CONFIG block and
    // would undo an earlier value.
    if (nothingToUpload) stop = true;
  }
  return firstLine;
}

void CallHome::ParseConfigResponse(const std::string& block, bool& stop, bool deleteLog) {
  SyncFlags flags{false, deleteLog};
  if (!block.empty()) {
    for (const auto& line : Split(block, "\n")) ApplySettingLine(line, &flags);
  }
  stop = flags.stop;
  // Saved once, after all lines of the block have been applied.
  if (auto config = AppState::Get().ConfigObj()) Configuration::SaveConfig(*config);
}

void CallHome::SaveConfigResponse(const std::string& answer) {
  if (answer.empty()) return;
  // The text after the last line feed is not treated as a setting: in "clientid:7\nmute:5\nX" two
  // lines are applied and X is left out. An answer without a line feed applies nothing, yet the
  // configuration is still saved.
  const auto lastLineFeed = answer.rfind('\n');
  const std::string settings = lastLineFeed == std::string::npos ? std::string() : answer.substr(0, lastLineFeed);
  if (!settings.empty()) {
    for (const auto& line : Split(settings, "\n")) ApplySettingLine(line, nullptr);
  }
  if (auto config = AppState::Get().ConfigObj()) Configuration::SaveConfig(*config);
}

// Reports its outcome through AppState instead of a return value. Exceptions are logged and go no
// further.
void CallHome::RegisterNew(const SystemInfo::SysInfoObj& record) {
  try {
    auto& app = AppState::Get();
    const auto answer = DoCallHome(CallHomeUrl(), "newreg", FormExtraData(record, false, false));
    if (!answer) throw std::runtime_error("the registration got no answer");
    // A refusal undoes the registration: the object in memory and the files are both dropped, so
    // no half-registered configuration is left. The code from -2 to -5 is cast straight to
    // StartStatusEnum, which must keep matching StatusCode.
    if (IsStatusWord(*answer)) {
      app.NewRegSucceeded = false;
      app.SetConfigObj(nullptr);
      app.isConfigLoaded = false;
      FileHandler::DeleteConfigandSysInfo();
      app.startStatus = static_cast<StartStatusEnum>(StatusCode(*answer));
      return;
    }
    if (auto config = app.ConfigObj()) {
      config->Update([](ConfigurationValues& v) { v.ProductInfoSectionChange = 0; });
    }
    SaveConfigResponse(*answer);
  } catch (const std::exception& e) {
    FileHandler::LogError("RegisterNew", e.what());
  }
}

VersionCheckReturn CallHome::VersionCheck(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                          std::string& downloadURL, std::string& changelogURL) {
  internalNewVersion.clear();
  userFriendlyNewVersion.clear();
  downloadURL.clear();
  changelogURL.clear();
  try {
    const auto answer = DoCallHome(CallHomeUrl(), "vercheck", FormExtraDataVerCheck());
    if (!answer) throw std::runtime_error("the version check got no answer");
    // Tested before the signature, so a connection or server failure keeps its own code instead of
    // becoming FunctionNotAvailable.
    if (IsStatusWord(*answer)) return static_cast<VersionCheckReturn>(StatusCode(*answer));
    if (!VerifyMac(*answer)) return VersionCheckReturn::FunctionNotAvailable;
    const auto lines = Split(*answer, "\n");
    const auto code = ParseInteger<std::int16_t>(lines.at(0), "the version check result");
    if (code == static_cast<std::int16_t>(VersionCheckReturn::NewerVersionAvailable)) {
      internalNewVersion = lines.at(1);
      userFriendlyNewVersion = lines.at(2);
      downloadURL = lines.at(3);
      changelogURL = lines.at(4);
    }
    return static_cast<VersionCheckReturn>(code);
  } catch (const std::exception& e) {
    FileHandler::LogError("VersionCheck", e.what());
    return VersionCheckReturn::FunctionNotAvailable;
  }
}

// Returns the message count, or a negative code for a status word. A return of 0 is ambiguous, so
// callers need success to tell "no messages" from a failure.
std::int32_t CallHome::MessageCheck(std::string& message, MessageType& messageType, MessageType acceptOnlyType,
                                    bool& success) {
  success = true;
  message.clear();
  messageType = MessageType::AllMessageType;
  try {
    const auto answer =
        DoCallHome(CallHomeUrl(), "msgcheck", std::to_string(static_cast<std::int32_t>(acceptOnlyType)));
    if (!answer) {
      success = false;
      return 0;
    }
    if (IsStatusWord(*answer)) {
      success = false;
      return StatusCode(*answer);
    }
    if (!VerifyMac(*answer)) {
      success = false;
      return 0;
    }
    const auto first = answer->find('\n');
    const auto last = answer->rfind('\n');
    // At least two line feeds are needed: one after the count and one before the last line. In
    // "1\n2:Hello\nX" they are at 1 and 9, so the text is the 7 characters "2:Hello". Line feeds
    // between those two stay in the text.
    if (first == std::string::npos || first == last) {
      throw std::runtime_error("the message check answer holds no message line");
    }
    const auto count = ParseInteger<std::int32_t>(answer->substr(0, first), "the message count");
    const std::string text = answer->substr(first + 1, last - first - 1);
    if (count > 0) {
      // The search starts at 1, so a colon in front is not taken for the end of an empty type.
      // Without a colon the count is still returned, with an empty message.
      const auto colon = text.size() > 1 ? text.find(':', 1) : std::string::npos;
      if (colon != std::string::npos) {
        messageType = static_cast<MessageType>(ParseInteger<std::int16_t>(text.substr(0, colon), "the message type"));
        message = text.substr(colon + 1);
      }
    }
    return count;
  } catch (const std::exception& e) {
    success = false;
    message.clear();
    FileHandler::LogError("MessageCheck", e.what());
    return 0;
  }
}

// The answer is ignored and a failure is only logged, so an unreachable server does not stop the
// caller.
void CallHome::Uninstall() {
  try {
    (void)DoCallHome(CallHomeUrl(), "uninst", "");
  } catch (const std::exception& e) {
    FileHandler::LogError("Uninstall", e.what());
  }
}

void CallHome::ParseReachOutResponse(const std::string& block) {
  const auto lines = Split(block, "\n");
  if (lines.size() < 2) return;
  // The window thread opens a window only for item 0 "2" while none is open.
  ReachOut::StartReachOutThread(Split(lines[1], "|"));
}

// Only adds: a known feature keeps its entry, and nothing is removed. The lookup sees names added
// earlier in the same loop, so "A;B;A" adds at most two entries.
void CallHome::SaveFeatureList(const std::string& names) {
  auto config = AppState::Get().ConfigObj();
  if (!config) return;
  std::lock_guard lock(AppState::Get().FTListLocker);
  config->Update([&](ConfigurationValues& v) {
    for (const auto& name : Split(names, ";")) {
      const bool known = std::any_of(v.FeatureList.begin(), v.FeatureList.end(),
                                     [&](const Config::Feature& f) { return f.FeatureName == name; });
      if (!known) v.FeatureList.emplace_back(name, true);
    }
  });
}

}  // namespace Quenwick::Tracker::Transmit
