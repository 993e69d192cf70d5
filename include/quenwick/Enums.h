#ifndef QUENWICK_ENUMS_H
#define QUENWICK_ENUMS_H

#include <cstdint>

namespace Quenwick::Tracker {

// Progress and outcome of start-up, read through App::StartStatus().
enum class StartStatusEnum : std::int32_t {
  GenericError = -6,
  ResponseError = -5,
  ServerError = -4,
  AuthenticationFailure = -3,
  ConnectionError = -2,
  PathInaccessible = -1,
  StartNotCalled = 0,
  Loading = 1,
  OK = 2,
};

// Kinds of server-sent messages.
enum class MessageType : std::int32_t {
  AllMessageType = 0,
  TextMessageType = 1,
  URLMessageType = 2,
};

// Result of App::VersionCheck().
enum class VersionCheckReturn : std::int32_t {
  ResponseError = -5,
  ServerError = -4,
  AuthenticationFailure = -3,
  ConnectionError = -2,
  FunctionNotAvailable = -1,
  UptoDate = 0,
  NewerVersionAvailable = 1,
};

// Result of App::ConnectionCheck().
enum class ConnectionReturn : std::int32_t {
  ServerError = -4,
  AuthenticationFailure = -3,
  ConnectionError = -2,
  ConnectionOK = 1,
};

// Off: everything is logged and reported. Low: no event lines. High: no event
// lines and an empty machine description.
enum class QWPrivacyMode : std::int32_t {
  Off = 0,
  Low = 1,
  High = 2,
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_ENUMS_H
