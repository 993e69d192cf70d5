#ifndef QUENWICK_APP_H
#define QUENWICK_APP_H

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "quenwick/Enums.h"
#include "quenwick/QWConfig.h"
#include "quenwick/export.h"

namespace Quenwick::Tracker {

// The static facade a host drives the library through. Every operation is
// noexcept: failures are written to qwDebug.log in the data folder and the
// operation returns its neutral value. Texts are UTF-8.
class QW_API App {
 public:
  App() = delete;

  // Lifecycle. Start returns at once; poll StartStatus() or IsConfigLoaded().
  // The library keeps the settings object of the first Start for the process.
  static void Start(std::shared_ptr<IQWConfig> configObj) noexcept;
  static void Stop(bool doSync = true) noexcept;
  static StartStatusEnum StartStatus() noexcept;
  static bool IsConfigLoaded() noexcept;

  // Sessions, for hosts that manage several sessions themselves.
  static void SessionStart(const std::string& sessionID) noexcept;
  static void SessionStop(const std::string& sessionID) noexcept;

  // Named events; never block the calling thread.
  static void EventTrack(const std::string& customText, std::optional<double> customValue = std::nullopt) noexcept;
  static void EventTrack(const std::string& group, const std::string& customText,
                         std::optional<double> customValue) noexcept;
  static void EventTrack(const std::string& customText, std::optional<double> customValue,
                         const std::string& sessionID) noexcept;
  static void EventTrack(const std::string& group, const std::string& customText,
                         std::optional<double> customValue, const std::string& sessionID) noexcept;

  // Caught exceptions: only the message text is recorded.
  static void ExceptionTrack(const std::string& className, const std::string& methodName,
                             const std::exception& ex) noexcept;
  static void ExceptionTrack(const std::string& className, const std::string& methodName,
                             const std::string& exceptionMessage) noexcept;

  // Auto-sync and on-demand server operations.
  static void StartAutoSync() noexcept;
  static void StopAutoSync() noexcept;
  static void Sync() noexcept;
  // All types: the message and its type (into *messageType, when given). The
  // type is a pointer so that the two forms never compete for a variable.
  static std::int32_t MessageCheck(std::string& message, MessageType* messageType) noexcept;
  // One type only.
  static std::int32_t MessageCheck(std::string& message, MessageType messageTypeExpected) noexcept;
  static VersionCheckReturn VersionCheck(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                         std::string& downloadURL, std::string& changelogURL) noexcept;
  static ConnectionReturn ConnectionCheck(const std::string& url) noexcept;
  static void SetProxy(const std::string& address, const std::string& username, const std::string& password) noexcept;
  static void SetDefaultProxyCredentials(const std::string& username, const std::string& password) noexcept;
  static void SetPrivacyMode(QWPrivacyMode privacyMode) noexcept;
  static QWPrivacyMode GetPrivacyMode() noexcept;
  static void ConfigChange(std::shared_ptr<IQWConfig> configObj) noexcept;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_APP_H
