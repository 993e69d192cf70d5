#ifndef QWSERVER_PROTOCOL_H
#define QWSERVER_PROTOCOL_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Crypto.h"
#include "PhaseTimes.h"
#include "RateLimiter.h"
#include "RefusalLedger.h"
#include "ServerLog.h"
#include "db/SqlDatabase.h"

// The server's side of the request protocol, apart from HTTP: each call takes
// what the front end read from one request and gives the answer to send.
namespace Quenwick::Server {

struct ProtocolOptions {
  std::string base = "/kt.req";
  // Scheme and authority that clients reach the server by ("https://host"),
  // for the upload address; empty takes them from the request's Host header.
  std::string publicUrl;
  // The largest uploaded log once uncompressed; 0 ties it to the product:
  // four times its filesizethreshold (the client's own 1,024 KB when unset),
  // the size a client's log reaches before it stops growing.
  std::size_t maxLogBytes = 0;
  // Event lines stored of one upload; 0 ties it to the log limit: one line
  // per 32 bytes of it (a line is at least 37 bytes long).
  std::size_t maxLogLines = 0;
  std::size_t maxFieldBytes = 2048;  // of every stored client text
  std::int64_t cookieLifetimeSeconds = 3600;
  // An installation may sync `syncBurst` times in a row, then once per
  // `syncIntervalSeconds` on average; a sync beyond is refused (429), which
  // the client takes as a failed sync and repeats at its next threshold.
  std::int64_t syncIntervalSeconds = 60;
  std::int64_t syncBurst = 10;
  // Signed requests are remembered this long, and a second use refused.
  std::int64_t replayWindowSeconds = 7 * 24 * 3600;
  // Signed requests of one installation in ten minutes.
  std::int64_t maxRequestsPerTenMinutes = 120;
  // Registrations from one remote address: a burst of this many, refilled at
  // this many a minute.
  std::int64_t registrationsPerMinute = 30;
  // Rows of the refusal counts kept (the oldest minutes go first).
  std::size_t maxRefusalRows = 100000;
};

struct RequestInfo {
  std::string remote;  // peer address, for the log
  std::string path;
  std::string host;  // the Host header
  bool tls = false;
  std::string cookieHeader;
  std::string uploadClientId;  // the upload address's "cid"
};

struct Reply {
  int status = 200;
  std::string body;
  std::string setCookie;  // a whole Set-Cookie value, or empty
};

inline constexpr std::string_view kSessionCookie = "QWSESSION";

class Store;

class Protocol {
 public:
  Protocol(Database& database, ServerKeyPair serverKey, ServerLog& log, ProtocolOptions options);

  // POST {base}/req1 with a form-encoded body.
  Reply Request(std::string_view formBody, const RequestInfo& info);
  // POST {base}/upload: the multipart's "auth" and "logdata" parts (null when absent).
  Reply Upload(const std::string* auth, const std::string* logdata, const RequestInfo& info);
  // GET {base}/test.
  Reply Probe() const;
  // A request refused before it reached the protocol (by the HTTP layer).
  Reply Refuse(int status, const std::string& reason, const RequestInfo& info);

  // Called after each upload is queued (to wake a parsing worker).
  void OnUploadQueued(std::function<void()> hook) { onAccepted = std::move(hook); }

  const ProtocolOptions& Options() const { return options; }
  PhaseTimes& Times() { return times; }
  const ServerKeyPair& ServerKey() const { return serverKey; }

 private:
  // What the log line and the refusal row of a failed request name.
  struct Context {
    std::string rtype;
    std::string clientId;
  };
  // The fields that every request type carries, as its form gave them.
  struct RequestFields {
    std::string rtype, productId, timestamp, fingerprint, sdkVersion, reqdata;
    std::int64_t now = 0;
    // What mcode signs and pencode's hash covers.
    std::string SignedText(const std::string& clientId) const {
      return rtype + productId + clientId + timestamp + fingerprint + sdkVersion + reqdata;
    }
  };
  // The sender of a signed request, once its mcode and pencode checked out.
  struct Authenticated {
    std::string clientId, buildKey;
    std::string requestKey;  // a hash of its mcode, to know a replay by
  };
  using Form = std::map<std::string, std::string>;
  using SignedRequestHandler = Reply (Protocol::*)(const RequestFields&, const Authenticated&, const RequestInfo&);

  Reply HandleRequest(std::string_view formBody, const RequestInfo& info, Context& context);
  Authenticated Authenticate(Form& form, const RequestFields& request, Context& context);
  // One per request type (RequestHandlers.cpp).
  Reply HandleRegistration(const RequestFields& request, const std::string& publicKeyText, const RequestInfo& info,
                           Context& context);
  Reply HandleSync(const RequestFields& request, const Authenticated& sender, const RequestInfo& info);
  Reply HandleVersionCheck(const RequestFields& request, const Authenticated& sender, const RequestInfo& info);
  Reply HandleMessageCheck(const RequestFields& request, const Authenticated& sender, const RequestInfo& info);
  Reply HandleUninstall(const RequestFields& request, const Authenticated& sender, const RequestInfo& info);
  // UploadHandler.cpp.
  Reply HandleUpload(const std::string* auth, const std::string* logdata, const RequestInfo& info, Context& context);
  template <typename Handler>
  Reply Guarded(const RequestInfo& info, Context& context, Handler&& handler);
  // Counts the refusal and gives its answer: "error: " and `answered`, or
  // the reason itself when `answered` is empty.
  Reply Refused(int status, const std::string& reason, const RequestInfo& info, const Context& context,
                const std::string& answered = {});

  // Inside the handler's transaction: refuses a replay of the request and
  // an installation asking more often than the limit.
  void Remember(Store& store, const Authenticated& sender, std::int64_t now);
  std::string Signed(const std::string& text);
  // The largest uncompressed log taken for a product with this setting.
  std::size_t LogLimit(const std::optional<std::string>& fileSizeThresholdKB) const;
  std::string UploadUrl(const RequestInfo& info, const std::string& clientId) const;

  Database& database;
  ServerKeyPair serverKey;
  std::string serverKeyText;
  ServerLog& log;
  ProtocolOptions options;
  PhaseTimes times;
  RefusalLedger refusals;
  RateLimiter registrations;
  std::function<void()> onAccepted;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_PROTOCOL_H
