#ifndef QUENWICK_PLATFORM_HTTP_CLIENT_H
#define QUENWICK_PLATFORM_HTTP_CLIENT_H

#include <chrono>
#include <string>
#include <vector>

namespace Quenwick::Platform {

enum class HttpMethod { Post, Get };
enum class HttpVersion { Http10, Http11 };

// A cookie as it travels: its name and value, nothing of its scope.
struct HttpCookie {
  std::string Name;
  std::string Value;
  bool operator==(const HttpCookie&) const = default;
};

// Which proxy a request goes through. System: the system's proxy settings (on
// POSIX the standard proxy environment variables, see HttpClientCurl.cpp), with
// the given credentials when a user name is set. Explicit: always through Uri,
// local addresses included, with the given credentials when a user name is set.
struct ProxyChoice {
  enum class Kind { System, Explicit };
  Kind Type = Kind::System;
  std::string Uri;
  std::string Username;
  std::string Password;
  bool operator==(const ProxyChoice&) const = default;
};

struct HttpRequest {
  HttpMethod Method = HttpMethod::Post;
  std::string Url;
  std::string ContentType;  // sent only when not empty
  std::string Body;         // bytes, sent with their exact length
  HttpVersion Version = HttpVersion::Http11;
  bool CloseConnection = false;
  std::chrono::milliseconds Timeout{6000};
  std::vector<HttpCookie> Cookies;  // sent in one Cookie header, in order
  ProxyChoice Proxy;
};

// How a request ended. Redirects are never followed.
enum class HttpOutcome {
  Answer,        // an HTTP answer with a 2xx status, read completely
  ErrorStatus,   // an HTTP answer with any other status (Status holds it)
  NoAnswer,      // no HTTP answer: resolution, refused, TLS refused, reset, junk, time-out
  WriteFailure,  // connected, but sending the request failed
  ReadFailure,   // the answer's header arrived, reading its body failed (or it was too large)
};

struct HttpResponse {
  HttpOutcome Outcome = HttpOutcome::NoAnswer;
  int Status = 0;  // 0 when no status line arrived
  std::string Body;
  std::vector<HttpCookie> SetCookies;  // cookies the answer set, in order
  // NoAnswer only: true when the connection itself (resolution, connect, TLS
  // handshake, proxy tunnel) failed, before any byte of the request went out.
  bool ConnectFailed = false;
  std::string Message;  // the failure's text; empty for an Answer
};

// The HTTP client every request of the library goes through. Implementations
// are safe to call from any thread at once and keep nothing between requests.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse Send(const HttpRequest& request) const = 0;

  static const HttpClient& Current();
  // Replaces the client for tests; nullptr restores the default one.
  static void SetForTesting(const HttpClient* client);
};

// The platform's client (libcurl).
const HttpClient& DefaultHttpClient();

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_HTTP_CLIENT_H
