#ifndef QUENWICK_TRANSMIT_CALL_HOME_HTTP_H
#define QUENWICK_TRANSMIT_CALL_HOME_HTTP_H

#include <chrono>
#include <memory>
#include <string>

#include "platform/HttpClient.h"

namespace Quenwick::Tracker::Config {
class ConfigurationObj;
}

// The rules the posts of CallHome share.
namespace Quenwick::Tracker::Transmit::CallHomeHttp {

inline constexpr std::chrono::milliseconds kRequestTimeout{6000};
inline constexpr std::chrono::milliseconds kStateWait{100};
inline constexpr int kStateWaits = 10;
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kRequestLabel = "HTTPPost Request";
inline constexpr const char* kResponseLabel = "HTTPPost Response";

// The loaded client state; when there is none, waits 100 ms and looks again, at
// most ten times. Null when it has not appeared after the tenth wait.
std::shared_ptr<Config::ConfigurationObj> WaitForClientState();

// The proxy rule: the client state's proxy record when its address is not
// empty, with its user name and password; otherwise the system's proxy, with the
// host's proxy user name and password when both are set. `state` may be null.
Platform::ProxyChoice ProxyFor(const Config::ConfigurationObj* state);

// The status word of an HTTP error status.
std::string StatusWordFor(int httpStatus);

}  // namespace Quenwick::Tracker::Transmit::CallHomeHttp

#endif  // QUENWICK_TRANSMIT_CALL_HOME_HTTP_H
