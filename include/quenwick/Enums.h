#ifndef QUENWICK_ENUMS_H
#define QUENWICK_ENUMS_H

/// @file
/// The result enumerations of the C++ facade, with the numbers the C interface
/// returns for them.

#include <cstdint>

/// The library's C++ interface: the facade App, the settings object QWConfig
/// and the result enumerations.
namespace Quenwick::Tracker {

/// Progress and outcome of start-up, read through App::StartStatus().
enum class StartStatusEnum : std::int32_t {
  GenericError = -6,           ///< Start failed (a diagnostic line says why).
  ResponseError = -5,          ///< The registration was answered with something unexpected.
  ServerError = -4,            ///< The server failed the registration (HTTP 500).
  AuthenticationFailure = -3,  ///< The proxy refused the credentials (HTTP 407).
  ConnectionError = -2,        ///< The server could not be reached for the registration.
  PathInaccessible = -1,       ///< The data folder cannot be written; nothing started.
  StartNotCalled = 0,          ///< App::Start has not been called.
  Loading = 1,                 ///< The state is being loaded (or the installation registered).
  OK = 2,                      ///< Loaded: tracking and the server operations work.
};

/// Kinds of server-sent messages.
enum class MessageType : std::int32_t {
  AllMessageType = 0,  ///< Any kind (asked for), or none (reported).
  TextMessageType = 1,  ///< A text to show to the user.
  URLMessageType = 2,   ///< An address to open for the user.
};

/// Result of App::VersionCheck().
enum class VersionCheckReturn : std::int32_t {
  ResponseError = -5,          ///< The server answered with something unexpected.
  ServerError = -4,            ///< The server failed (HTTP 500).
  AuthenticationFailure = -3,  ///< The proxy refused the credentials (HTTP 407).
  ConnectionError = -2,        ///< No answer, a failed registration, or a failure of the call.
  FunctionNotAvailable = -1,   ///< Not loaded, muted, or asked again within the version-check threshold.
  UptoDate = 0,                ///< The product's version is the latest.
  NewerVersionAvailable = 1,   ///< A newer version exists; the texts name it.
};

/// Result of App::ConnectionCheck().
enum class ConnectionReturn : std::int32_t {
  ServerError = -4,            ///< The server answered HTTP 500.
  AuthenticationFailure = -3,  ///< The proxy refused the credentials (HTTP 407).
  ConnectionError = -2,        ///< No answer.
  ConnectionOK = 1,            ///< The server answered.
};

/// What the library records and reports.
enum class QWPrivacyMode : std::int32_t {
  Off = 0,   ///< Everything is logged and reported.
  Low = 1,   ///< No event lines.
  High = 2,  ///< No event lines and an empty machine description.
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_ENUMS_H
