// The posts and the probe of CallHome over the platform's HTTP client.
#include "transmit/CallHomeHttp.h"

#include <exception>
#include <thread>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "transmit/CallHome.h"
#include "transmit/RequestText.h"

namespace Quenwick::Tracker::Transmit {

using Platform::HttpOutcome;
using Platform::HttpRequest;
using Platform::HttpResponse;

namespace CallHomeHttp {

// Looks first and sleeps after, so a loaded state costs no delay, and an absent one costs ten
// sleeps of 100 ms, about a second. The returned shared pointer keeps the state alive for the
// whole request, even if the application drops its own in the meantime.
std::shared_ptr<Config::ConfigurationObj> WaitForClientState() {
  for (int waits = 0;; ++waits) {
    if (auto state = AppState::Get().ConfigObj()) return state;
    // Tested after the look, so the tenth sleep is still followed by an eleventh look before
    // giving up.
    if (waits == kStateWaits) return nullptr;
    std::this_thread::sleep_for(kStateWait);
  }
}

Platform::ProxyChoice ProxyFor(const Config::ConfigurationObj* state) {
  Platform::ProxyChoice choice;
  if (state != nullptr) {
    // The lambda returns the member by value, so the record can still be used after Read has
    // returned.
    const auto record = state->Read([](const Config::ConfigurationValues& v) { return v.Proxy; });
    if (record && !record->Address().empty()) {
      choice.Type = Platform::ProxyChoice::Kind::Explicit;
      choice.Uri = record->Address();
      choice.Username = record->Username();
      choice.Password = record->Password();
      return choice;
    }
  }
  // Reached without a usable record only, so the host's credentials never mix with those of an
  // explicit proxy. The type stays as constructed here; only the credentials are filled in.
  if (const auto host = AppState::Get().AppProxy()) {
    std::string username = host->Username();
    std::string password = host->Password();
    // A user name without a password, or the reverse, is dropped whole.
    if (!username.empty() && !password.empty()) {
      choice.Username = std::move(username);
      choice.Password = std::move(password);
    }
  }
  return choice;
}

// Only 407 and 500 have words of their own; 404 or 503, for example, gives ResponseError.
std::string StatusWordFor(int httpStatus) {
  if (httpStatus == 407) return CallHome::kAuthFail;
  if (httpStatus == 500) return CallHome::kServerError;
  return CallHome::kResponseError;
}

}  // namespace CallHomeHttp

namespace {

using namespace CallHomeHttp;

// Takes the state by reference because a post is built only after the wait has found one. Body,
// content type, version and connection handling are left for the caller to set.
HttpRequest PostRequest(const std::string& url, const Config::ConfigurationObj& state) {
  HttpRequest request;
  request.Method = Platform::HttpMethod::Post;
  request.Url = url;
  request.Timeout = kRequestTimeout;
  request.Proxy = ProxyFor(&state);
  return request;
}

// The form-encoded post: over HTTP/1.1 on a kept connection, or over HTTP/1.0
// closing it (the post that brings back a cookie).
HttpRequest FormPost(const std::string& url, const Config::ConfigurationObj& state, const std::string& parameterString,
                     Platform::HttpVersion version) {
  HttpRequest request = PostRequest(url, state);
  request.ContentType = kFormContentType;
  request.Body = RequestText::AsciiBytes(parameterString);
  request.Version = version;
  // Tied to the version, so a caller picks both with one argument: HTTP/1.0 closes the connection,
  // HTTP/1.1 keeps it.
  request.CloseConnection = version == Platform::HttpVersion::Http10;
  return request;
}

std::string AnswerText(const HttpResponse& response) {
  return RequestText::TrimWhiteSpace(RequestText::DecodeBody(response.Body));
}

// The sync post and the upload read an answer alike: its trimmed text, or null
// with one diagnostic line. A request that never went out completely is
// reported as such first, as the answer it then cannot have.
std::optional<std::string> ReadClosingAnswer(const HttpResponse& response) {
  switch (response.Outcome) {
    case HttpOutcome::Answer:
      return AnswerText(response);
    case HttpOutcome::WriteFailure:
      FileHandler::LogError(kRequestLabel, response.Message);
      FileHandler::LogError(kResponseLabel, "no answer to a request that was not sent completely");
      return std::nullopt;
    case HttpOutcome::NoAnswer:
      if (response.ConnectFailed) {
        FileHandler::LogError(kRequestLabel, response.Message);
        FileHandler::LogError(kResponseLabel, "no answer without a connection");
        return std::nullopt;
      }
      // Connected but unanswered: this shares the single response line below with error statuses
      // and failed reads. A status 500 therefore ends as nullopt here, where the plain post
      // returns ServerError.
      break;
    case HttpOutcome::ErrorStatus:
    case HttpOutcome::ReadFailure:
      break;
  }
  FileHandler::LogError(kResponseLabel, response.Message);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CallHome::HttpPost(const std::string& url, const std::string& parameterString) noexcept {
  HttpResponse response;
  try {
    const auto state = WaitForClientState();
    if (!state) return std::nullopt;
    response =
        Platform::HttpClient::Current().Send(FormPost(url, *state, parameterString, Platform::HttpVersion::Http11));
  } catch (const std::exception& failure) {
    FileHandler::LogError(kRequestLabel, failure.what());
    return std::string(kConnError);
  } catch (...) {
    FileHandler::LogError(kRequestLabel, "unknown failure");
    return std::string(kConnError);
  }

  switch (response.Outcome) {
    case HttpOutcome::Answer:
      try {
        return AnswerText(response);
      } catch (const std::exception& failure) {
        FileHandler::LogError(kRequestLabel, failure.what());
      } catch (...) {
        FileHandler::LogError(kRequestLabel, "unknown failure");
      }
      return std::string();
    case HttpOutcome::ErrorStatus:
      FileHandler::LogError(kRequestLabel, response.Message);
      return StatusWordFor(response.Status);
    case HttpOutcome::ReadFailure:
      FileHandler::LogError(kResponseLabel, response.Message);
      return std::nullopt;
    case HttpOutcome::NoAnswer:
    case HttpOutcome::WriteFailure:
      break;
  }
  FileHandler::LogError(kRequestLabel, response.Message);
  return std::string(kConnError);
}

std::optional<std::string> CallHome::HttpPost(const std::string& url, const std::string& parameterString,
                                              Cookie& cookie) {
  // Cleared before the first return, so a cookie left from an earlier sync cannot pass for this
  // one's when no state appears or the send throws.
  cookie = Cookie{};
  const auto state = WaitForClientState();
  if (!state) return std::nullopt;
  const HttpResponse response =
      Platform::HttpClient::Current().Send(FormPost(url, *state, parameterString, Platform::HttpVersion::Http10));
  auto answer = ReadClosingAnswer(response);
  // Cookies count only together with a readable answer; those of an error status are ignored. When
  // the answer sets two, the first is kept and the second dropped.
  if (answer && !response.SetCookies.empty())
    cookie = Cookie{response.SetCookies.front().Name, response.SetCookies.front().Value};
  return answer;
}

std::optional<std::string> CallHome::HttpPostMultiPart(const std::string& url, const std::string& body,
                                                       const Cookie& cookie) {
  const auto state = WaitForClientState();
  if (!state) return std::nullopt;
  HttpRequest request = PostRequest(url, *state);
  // The body arrives already framed, so its parts have to be separated by this same boundary for
  // the server to find them.
  request.ContentType = std::string("multipart/form-data; boundary=") + kBoundary;
  request.Body = body;
  request.Version = Platform::HttpVersion::Http11;
  request.CloseConnection = true;
  // An empty name means the sync set no cookie, and the upload then goes out without one.
  if (!cookie.IsEmpty()) request.Cookies.push_back({cookie.Name, cookie.Value});
  return ReadClosingAnswer(Platform::HttpClient::Current().Send(request));
}

ConnectionReturn CallHome::HttpPostForTestConn(const std::string& url) noexcept {
  try {
    HttpRequest request;
    request.Method = Platform::HttpMethod::Get;
    request.Url = url;
    request.Timeout = kRequestTimeout;
    // Looks once and does not wait, since a probe may run before any state is loaded; ProxyFor
    // accepts null. The temporary shared pointer lives until the end of this statement, which
    // keeps the raw pointer valid during the call.
    request.Proxy = ProxyFor(AppState::Get().ConfigObj().get());
    const HttpResponse response = Platform::HttpClient::Current().Send(request);
    // Asks whether a server was reached, not whether it was content: 404 is ConnectionOK, while
    // 407 and 500 keep results of their own, matching the two special cases of StatusWordFor.
    switch (response.Outcome) {
      case HttpOutcome::Answer:
      case HttpOutcome::ReadFailure:  // the status arrived; the body is not wanted
        return ConnectionReturn::ConnectionOK;
      case HttpOutcome::ErrorStatus:
        if (response.Status == 407) return ConnectionReturn::AuthenticationFailure;
        if (response.Status == 500) return ConnectionReturn::ServerError;
        return ConnectionReturn::ConnectionOK;  // the server was reached
      case HttpOutcome::NoAnswer:
      case HttpOutcome::WriteFailure:
        break;
    }
  } catch (...) {
  }
  // Exceptions swallowed above arrive here too, so a failed proxy lookup reads as a connection
  // error.
  return ConnectionReturn::ConnectionError;
}

}  // namespace Quenwick::Tracker::Transmit
