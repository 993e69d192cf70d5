#ifndef QUENWICK_TRANSMIT_CALL_HOME_H
#define QUENWICK_TRANSMIT_CALL_HOME_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "quenwick/Enums.h"
#include "sysinfo/SysInfoObj.h"

namespace Quenwick::Tracker::Transmit {

// The session cookie of a sync: the first cookie its answer set. An empty name
// means the answer set none.
struct Cookie {
  std::string Name;
  std::string Value;
  bool IsEmpty() const { return Name.empty(); }
  bool operator==(const Cookie&) const = default;
};

// The raw (not yet encoded) values of one request's parameter string.
struct RequestParameters {
  std::string RequestType;  // sent unencoded
  std::string ProductID;
  std::string ClientID;     // sent for every request type but "newreg"
  std::string PubKey;       // sent for "newreg" only
  std::string Timestamp;    // TimestampText of the request time
  std::string FingerPrint;  // empty when the client state has none
  std::string SDKVersion;
  std::string RequestData;
  // Each piece follows the request data when given (see AuthenticationCodesDue).
  std::optional<std::string> MCode;
  std::optional<std::string> PenCode;
};

// The transport half of the server protocol. Every call builds its own request
// and keeps nothing once it returns; calls block the calling thread for up to
// the time-out (plus up to a second of waiting for the client state).
class CallHome {
 public:
  CallHome() = delete;

  static constexpr const char* kConnError = "CONNERROR";
  static constexpr const char* kAuthFail = "AuthFail";
  static constexpr const char* kServerError = "ServerError";
  static constexpr const char* kResponseError = "ResponseError";
  static constexpr const char* kBoundary = "----------ThIs_Is_tHe_bouNdaRY_$";

  // The plain post (HTTP/1.1, persistent connection, form content type): the
  // trimmed answer, a status word, an empty text, or nullopt (no client state
  // after ten 100 ms waits, or the answer's body could not be read). Never throws.
  static std::optional<std::string> HttpPost(const std::string& url, const std::string& parameterString) noexcept;

  // The post of a sync (HTTP/1.0, connection closed): the trimmed answer or
  // nullopt, never a status word. `cookie` becomes the first cookie the answer
  // set, or an empty one. Only failures outside the transfer itself propagate.
  static std::optional<std::string> HttpPost(const std::string& url, const std::string& parameterString,
                                             Cookie& cookie);

  // The log upload (HTTP/1.1, connection closed, multipart content type) with
  // `cookie` sent back: the trimmed answer or nullopt.
  static std::optional<std::string> HttpPostMultiPart(const std::string& url, const std::string& body,
                                                      const Cookie& cookie);

  // The reachability probe: a GET of `url`. Writes nothing to the diagnostic log.
  static ConnectionReturn HttpPostForTestConn(const std::string& url) noexcept;

  // The upload body: the "auth" part with the signature, the "logdata" part with
  // the compressed log, and the closing boundary.
  static std::string BuildMultipartBody(const std::string& signatureText, std::span<const std::uint8_t> gzipBytes);
  static std::string BuildMultipartBody(const std::string& signatureText, std::string_view gzipBytes);

  // Every byte but A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
  static std::string PercentEncode(std::string_view utf8Text);

  // Unix seconds rounded to 3 decimals (half to even), in general format with up
  // to 15 significant digits, with `decimalSeparator` in place of the point.
  static std::string TimestampText(double unixSeconds, std::string_view decimalSeparator);

  // The form-encoded parameter string, in the fixed order, never ending in "&".
  static std::string ParameterString(const RequestParameters& parameters);

  // Framing: the parameter string of a request (signed and with the encrypted
  // build key once the installation has a client id), posted to url + "/req1".
  static std::optional<std::string> DoCallHome(const std::string& url, const std::string& rtype,
                                               const std::string& reqData);
  static std::optional<std::string> DoCallHome(const std::string& url, const std::string& rtype,
                                               const std::string& reqData, Cookie& cookie);
  static std::string BuildParams(const std::string& rtype, const std::string& reqData);
  static std::string GenerateMCode(std::vector<std::uint8_t>& hash, const std::string& rtype,
                                   const std::string& timestamp, const std::string& reqData);
  static std::string GeneratePenCode(const std::vector<std::uint8_t>& hash);
  // True when the answer's last line is the server's signature of the rest.
  static bool VerifyMac(const std::string& response);
  // Uploads the compressed event log with the sync's cookie; `uploaded` tells
  // what the upload carried.
  static std::optional<std::string> DoSecondRequest(const std::string& url, const Cookie& cookie,
                                                    EventLog::CompressedLog& uploaded);

  // The request data of a sync or a registration, and of a version check.
  static std::string FormExtraData(const std::optional<SystemInfo::SysInfoObj>& record, bool isClosing, bool isSync);
  static std::string FormExtraDataVerCheck();

  // The five server operations.
  static bool Sync(const std::optional<SystemInfo::SysInfoObj>& record, bool isClosing);
  static void RegisterNew(const SystemInfo::SysInfoObj& record);
  static VersionCheckReturn VersionCheck(std::string& internalNewVersion, std::string& userFriendlyNewVersion,
                                         std::string& downloadURL, std::string& changelogURL);
  static std::int32_t MessageCheck(std::string& message, MessageType& messageType, MessageType acceptOnlyType,
                                   bool& success);
  static void Uninstall();

  // Reading the answers.
  static std::string ParseSyncResponse(const std::string& answer, bool& stop, bool signatureValid);
  static void ParseConfigResponse(const std::string& block, bool& stop, bool deleteLog);
  static void SaveConfigResponse(const std::string& answer);
  static void ParseReachOutResponse(const std::string& block);
  static void SaveFeatureList(const std::string& names);

 private:
  // The server's FLUSHALL: local data deleted, a new state and key pair, a new
  // registration and a follow-up sync.
  static void FlushAndRegisterAgain();
};

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_CALL_HOME_H
