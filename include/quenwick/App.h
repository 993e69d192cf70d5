#ifndef QUENWICK_APP_H
#define QUENWICK_APP_H

/// @file
/// The static facade App that a host drives the library through.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "quenwick/Enums.h"
#include "quenwick/QWConfig.h"
#include "quenwick/export.h"
#include "quenwick/version.h"

namespace Quenwick::Tracker {

/// The static facade a host drives the library through.
///
/// Every operation is noexcept and may be called from any thread: failures are
/// written to qwDebug.log in the data folder and the operation returns its
/// neutral value. Texts are UTF-8. "The start gate" below means: the call waits
/// while the state is being loaded (the loader holds the machine-wide start
/// mutex for its whole run, registration included) and goes on as soon as no
/// load runs. Requests to the server time out after 6 seconds each.
///
/// A call's waits for machine-wide mutexes that other processes hold (of any
/// user of the machine: the mutexes are shared by all) end after 60 seconds in
/// all, longer than any legitimate holder keeps one; a call that runs out writes
/// one diagnostic line and returns its neutral value (Start: GenericError).
class QW_API App {
 public:
  App() = delete;

  // --- Lifecycle ---

  /// Starts the library with the host's settings and returns at once, with
  /// StartStatus() Loading: the state is loaded (or the installation registered)
  /// on a worker thread, the timer starts and power notifications are
  /// subscribed. The first Start's settings object is kept for the process; a
  /// later Start once the state is loaded only restarts the timer (status OK).
  /// When the diagnostic log in the data folder cannot be written the status is
  /// PathInaccessible and nothing starts. Waits for the machine-wide
  /// configuration mutex while it probes the data folder.
  static void Start(std::shared_ptr<IQWConfig> configObj) noexcept;
  /// Ends the run: stops the timer while auto-sync runs, pauses 500 ms, then
  /// writes the stop lines. With `doSync`, the lines tracked so far are written
  /// (up to 6 s), and a closing sync with the log's upload runs on the calling
  /// thread, waiting for the configuration, start and sync mutexes; Stop can take
  /// several request time-outs. Without, the stop line is written with bounded
  /// waits (500 ms per mutex, up to 1 s for queued lines, 3 s for the log).
  /// Nothing is written or sent while the server's mute period lasts.
  static void Stop(bool doSync = true) noexcept;
  /// How the start went (Loading while the loader runs). Never blocks.
  static StartStatusEnum StartStatus() noexcept;
  /// True once the loader has finished with a usable state. Never blocks.
  static bool IsConfigLoaded() noexcept;

  // --- Sessions, for hosts that manage several sessions themselves ---

  /// @{
  /// The start and the end of one of the host's sessions (any text as its id);
  /// each passes the start gate and queues its line. On a host created without
  /// multi-session support they write one diagnostic line and do nothing.
  static void SessionStart(const std::string& sessionID) noexcept;
  static void SessionStop(const std::string& sessionID) noexcept;
  /// @}

  // --- Events ---

  /// A named event, with an optional group, value and (on a multi-session host,
  /// and only there) session id. Never blocks and makes no system call in steady
  /// use: the event is handed to the library's writer, which applies the server's
  /// feature-tracking lists and writes it. When the host reports faster than
  /// lines can be written, events beyond 65,536 queued ones (or 4 MiB) are
  /// dropped and counted in one diagnostic line.
  /// @{
  static void EventTrack(const std::string& customText, std::optional<double> customValue = std::nullopt) noexcept;
  static void EventTrack(const std::string& group, const std::string& customText,
                         std::optional<double> customValue) noexcept;
  static void EventTrack(const std::string& customText, std::optional<double> customValue,
                         const std::string& sessionID) noexcept;
  static void EventTrack(const std::string& group, const std::string& customText, std::optional<double> customValue,
                         const std::string& sessionID) noexcept;

  /// A caught exception: the class and method names (cut to 50 characters) and
  /// the message (only its text, from the exception's what()). Passes the start
  /// gate, then queues the line.
  /// @{
  static void ExceptionTrack(const std::string& className, const std::string& methodName,
                             const std::exception& ex) noexcept;
  static void ExceptionTrack(const std::string& className, const std::string& methodName,
                             const std::string& exceptionMessage) noexcept;
  /// @}

  // --- Syncs and on-demand server operations ---

  /// @{
  /// Turns the timer's syncs (every 15 minutes, the first 2 s after Start) on or
  /// off. Never blocks.
  static void StartAutoSync() noexcept;
  static void StopAutoSync() noexcept;
  /// @}
  /// Asks for a sync: holds the configuration mutex for 500 ms, passes the start
  /// gate, and queues the check that syncs on a worker thread when the server's
  /// sync threshold has passed. Returns without waiting for the sync.
  static void Sync() noexcept;
  /// Whether a message for the user is waiting, of any type: the number of
  /// messages, the first one in `message` and its type in *messageType (when
  /// given); 0 when none is waiting, the library is not loaded or the call
  /// failed; -2 to -5 for a server that cannot be reached, refuses the proxy's
  /// credentials, fails or answers wrongly. Holds the configuration mutex for
  /// 500 ms, passes the start gate and asks the server on the calling thread
  /// once the message-check threshold has passed (within it, 0 at once). The
  /// type is a pointer so that the two forms never compete for a variable.
  static std::int32_t MessageCheck(std::string& message, MessageType* messageType) noexcept;
  /// The same for one type only, without the 500 ms hold.
  static std::int32_t MessageCheck(std::string& message, MessageType messageTypeExpected) noexcept;
  /// Whether a newer version of the product exists: NewerVersionAvailable with
  /// the four texts filled in, UptoDate, FunctionNotAvailable (not loaded, muted,
  /// or asked again within the version-check threshold), or a connection or
  /// server status (ConnectionError also after a failed registration); the
  /// texts are empty unless a newer version is named. Holds
  /// the configuration mutex for 500 ms, passes the start gate and asks the
  /// server on the calling thread.
  static VersionCheckReturn VersionCheck(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                         std::string& downloadURL, std::string& changelogURL) noexcept;
  /// Whether the server at `url` answers (a GET of url + "/test" on the calling
  /// thread, through the same proxy rule as every request). Needs no Start.
  static ConnectionReturn ConnectionCheck(const std::string& url) noexcept;
  /// An explicit proxy with its credentials, taken by installations created
  /// after the call. Never blocks.
  static void SetProxy(const std::string& address, const std::string& username, const std::string& password) noexcept;
  /// The credentials for the system's proxy (sent only when both are set).
  static void SetDefaultProxyCredentials(const std::string& username, const std::string& password) noexcept;
  /// Applies a privacy mode at once, without saving it or changing the host's
  /// settings object: Low and High delete the event log, High also empties the
  /// machine description. A later ConfigChange applies the host's mode again.
  /// Passes the start gate.
  static void SetPrivacyMode(QWPrivacyMode privacyMode) noexcept;
  /// The privacy mode in force (Off when the library is not loaded). Passes the
  /// start gate.
  static QWPrivacyMode GetPrivacyMode() noexcept;
  /// Takes over changed host settings (product version, edition, language,
  /// build number, privacy mode) into the state and saves it, then queues a sync
  /// check. Passes the start gate and waits for the configuration-change mutex.
  static void ConfigChange(std::shared_ptr<IQWConfig> configObj) noexcept;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_APP_H
