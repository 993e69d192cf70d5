// The facade functions of the C interface: arguments converted, preconditions
// checked, the facade called, the outcome turned into a 32-bit code.
#include <optional>
#include <stdexcept>

#include "capi/UnmanagedQWConfig.h"
#include "capi/Utf16.h"
#include "core/FileHandler.h"
#include "quenwick/App.h"
#include "quenwick/quenwick.h"

using Quenwick::Tracker::App;
using Quenwick::Tracker::MessageType;
using Quenwick::Tracker::CApi::FromUtf16;
using Quenwick::Tracker::CApi::UnmanagedQWConfig;
using Quenwick::Tracker::CApi::WriteToBuffer;

namespace {

// Null and empty both come out as an empty string, so code that must tell them apart has to look
// at the pointer first, as SessionRuleBroken and MissingText do.
std::string Text(const qw_char16* text) { return FromUtf16(text).value_or(std::string()); }

bool MultiSession() {
  const auto settings = UnmanagedQWConfig::Instance();
  // Without settings the host counts as single-session, so a session id is then refused.
  return settings && settings->MultiSessionEnabled();
}

// The session-id rule of the event functions: a multi-session host gives an id
// (an empty text counts as one), a single-session host gives none.
bool SessionRuleBroken(const qw_char16* sessionID) {
  const bool multi = MultiSession();
  // Only the pointer counts: a single-session host that passes "" breaks the rule just as it would
  // with "abc".
  return (multi && sessionID == nullptr) || (!multi && sessionID != nullptr);
}

// An absent event text cannot become an event line: the request is accepted and
// dropped with one diagnostic line, as a failing event work item would.
bool MissingText(const qw_char16* text) {
  if (text != nullptr) return false;
  Quenwick::Tracker::FileHandler::LogError("App.EventTrack", "Value cannot be null. (Parameter 'customText')");
  return true;
}

std::int32_t TrackEvent(const qw_char16* group, bool hasGroup, const qw_char16* customText, std::optional<double> value,
                        const qw_char16* sessionID) noexcept {
  try {
    if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
    if (SessionRuleBroken(sessionID)) return QW_SESSION_RULE_BROKEN;
    if (MissingText(customText) || (hasGroup && MissingText(group))) return QW_DONE;
    const std::string text = Text(customText);
    if (sessionID == nullptr) {
      if (hasGroup) {
        App::EventTrack(Text(group), text, value);
      } else {
        App::EventTrack(text, value);
      }
    } else if (hasGroup) {
      App::EventTrack(Text(group), text, value, Text(sessionID));
    } else {
      App::EventTrack(text, value, Text(sessionID));
    }
    return QW_DONE;
  } catch (...) {
    return QW_DONE;
  }
}

}  // namespace

extern "C" {

int32_t _qwIsConfigLoaded(void) { return App::IsConfigLoaded() ? 1 : 0; }

int32_t _qwStartStatus(void) { return static_cast<int32_t>(App::StartStatus()); }

int32_t _qwStart(void) {
  const auto settings = UnmanagedQWConfig::Instance();
  if (!settings) return QW_NOT_CREATED;
  App::Start(settings);
  return QW_DONE;
}

int32_t _qwStop(uint32_t udoSync) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  App::Stop(UnmanagedQWConfig::convertSafeBool(udoSync));
  return QW_DONE;
}

int32_t _qwStartAutoSync(void) {
  App::StartAutoSync();
  return QW_DONE;
}

int32_t _qwStopAutoSync(void) {
  App::StopAutoSync();
  return QW_DONE;
}

int32_t _qwMessageCheck(uint8_t* message, int32_t* messageType) {
  if (!App::IsConfigLoaded()) {
    if (messageType != nullptr) *messageType = 0;
    return QW_NOT_LOADED;
  }
  try {
    std::string text;
    MessageType type = MessageType::AllMessageType;
    const std::int32_t result = App::MessageCheck(text, &type);
    WriteToBuffer(text, message, QW_MESSAGE_BUFFER_BYTES);
    if (messageType != nullptr) *messageType = static_cast<int32_t>(type);
    return result;
  } catch (...) {
    return 0;
  }
}

int32_t _qwMessageCheckWithMessageType(uint8_t* message, int32_t messageTypeExpected) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  try {
    std::string text;
    const std::int32_t result = App::MessageCheck(text, static_cast<MessageType>(messageTypeExpected));
    WriteToBuffer(text, message, QW_MESSAGE_BUFFER_BYTES);
    return result;
  } catch (...) {
    return 0;
  }
}

int32_t _qwGetPrivacyMode(void) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  return static_cast<int32_t>(App::GetPrivacyMode());
}

int32_t _qwVersionCheck(uint8_t* internalNewVersion, uint8_t* userFriendlyNewVersion, uint8_t* downloadURL,
                        uint8_t* changelogURL) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  try {
    std::string internal, friendly, download, changelog;
    const auto result = App::VersionCheck(internal, friendly, download, changelog);
    WriteToBuffer(internal, internalNewVersion, QW_VERSION_BUFFER_BYTES);
    WriteToBuffer(friendly, userFriendlyNewVersion, QW_VERSION_BUFFER_BYTES);
    WriteToBuffer(download, downloadURL, QW_URL_BUFFER_BYTES);
    WriteToBuffer(changelog, changelogURL, QW_URL_BUFFER_BYTES);
    return static_cast<int32_t>(result);
  } catch (...) {
    return static_cast<int32_t>(Quenwick::Tracker::VersionCheckReturn::ConnectionError);
  }
}

int32_t _qwConnectionCheck(const qw_char16* url) {
  try {
    return static_cast<int32_t>(App::ConnectionCheck(Text(url)));
  } catch (...) {
    return static_cast<int32_t>(Quenwick::Tracker::ConnectionReturn::ConnectionError);
  }
}

void _qwSetDefaultProxyCredentials(const qw_char16* username, const qw_char16* password) {
  try {
    App::SetDefaultProxyCredentials(Text(username), Text(password));
  } catch (...) {
  }
}

void _qwSetProxy(const qw_char16* address, const qw_char16* username, const qw_char16* password) {
  try {
    App::SetProxy(Text(address), Text(username), Text(password));
  } catch (...) {
  }
}

int32_t _qwSync(void) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  App::Sync();
  return QW_DONE;
}

int32_t _qwExceptionTrack(const qw_char16* className, const qw_char16* methodName, const qw_char16* exceptionMessage) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  try {
    App::ExceptionTrack(Text(className), Text(methodName), std::runtime_error(Text(exceptionMessage)));
  } catch (...) {
  }
  return QW_DONE;
}

int32_t _qwEventTrack(const qw_char16* customText, const qw_char16* sessionID) {
  return TrackEvent(nullptr, false, customText, std::nullopt, sessionID);
}

int32_t _qwEventTrackWithValue(const qw_char16* customText, double customValue, const qw_char16* sessionID) {
  // The value is present even when it is 0.0, so EventLine writes the 0014 form; the functions
  // without a value pass nullopt and get the 0010 form.
  return TrackEvent(nullptr, false, customText, customValue, sessionID);
}

int32_t _qwEventTrackWithGroup(const qw_char16* group, const qw_char16* customText, const qw_char16* sessionID) {
  return TrackEvent(group, true, customText, std::nullopt, sessionID);
}

int32_t _qwEventTrackWithGroupAndValue(const qw_char16* group, const qw_char16* customText, double customValue,
                                       const qw_char16* sessionID) {
  return TrackEvent(group, true, customText, customValue, sessionID);
}

int32_t _qwSessionStart(const qw_char16* sessionID) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  if (!MultiSession()) return QW_SESSION_RULE_BROKEN;
  App::SessionStart(Text(sessionID));
  return QW_DONE;
}

int32_t _qwSessionStop(const qw_char16* sessionID) {
  if (!App::IsConfigLoaded()) return QW_NOT_LOADED;
  if (!MultiSession()) return QW_SESSION_RULE_BROKEN;
  App::SessionStop(Text(sessionID));
  return QW_DONE;
}

}  // extern "C"
