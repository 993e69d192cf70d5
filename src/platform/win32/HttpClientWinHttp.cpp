// The HTTP client over WinHTTP: one session, connection and request per call,
// in synchronous mode, nothing kept between requests.
//
// Proxies. An explicit proxy is a named proxy with an empty bypass list, so it
// serves local addresses too. The system's proxy is WinHTTP's automatic
// choice (the user's settings, WPAD and PAC files), or the machine's default
// proxy where that choice is not offered. A proxy that answers 407 gets the
// given credentials once, by the strongest scheme it offers; without a user
// name, the signed-in user's own credentials (NTLM, Negotiate).
//
// WinHTTP is kept from doing anything on its own: redirects are not followed,
// cookies not stored, bodies not decompressed. Certificates are checked
// against the system's store, the host name included; nothing here turns the
// checks off.
#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Base64.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/win32/HttpClientWinHttpTesting.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

// A larger answer is read as an I/O failure: no server answer of this protocol
// comes near it, and the process must not be made to hold an unbounded body.
constexpr std::size_t kMaxBodyBytes = 16u * 1024u * 1024u;

class Internet {
 public:
  explicit Internet(HINTERNET value = nullptr) : handle(value) {}
  ~Internet() {
    if (handle != nullptr) ::WinHttpCloseHandle(handle);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  Internet& operator=(Internet&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
  }
  HINTERNET Get() const { return handle; }
  explicit operator bool() const { return handle != nullptr; }

 private:
  HINTERNET handle;
};

// Errors of the stages before any byte of the request left.
bool IsConnectionStage(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return true;
    default:
      return false;
  }
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP reports instead
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the host name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "the connection was refused";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is no HTTP";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the TLS connection failed (certificate or handshake)";
    default:
      return "WinHTTP error " + std::to_string(error);
  }
}

HttpResponse NoAnswer(DWORD error, bool connectFailed) {
  HttpResponse response;
  response.Outcome = HttpOutcome::NoAnswer;
  response.ConnectFailed = connectFailed;
  response.Message = ErrorText(error);
  return response;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The values of every Set-Cookie header of the answer: name and value only.
std::vector<HttpCookie> SetCookies(HINTERNET request) {
  std::vector<HttpCookie> cookies;
  for (DWORD index = 0;;) {
    DWORD size = 0;
    DWORD at = index;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &at);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    at = index;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               &at))
      break;
    index = at;
    value.resize(size / sizeof(wchar_t));
    const std::string text = Win32::Narrow(value);
    std::string_view pair(text);
    pair = pair.substr(0, pair.find(';'));
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(pair.substr(0, equals));
    if (!name.empty()) cookies.push_back({std::string(name), std::string(TrimBlanks(pair.substr(equals + 1)))});
  }
  return cookies;
}

int StatusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return static_cast<int>(status);
}

// The strongest scheme of those the proxy offers.
DWORD ProxyScheme(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return 0;
  static constexpr DWORD kStrongestFirst[] = {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                                              WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC};
  for (const DWORD scheme : kStrongestFirst) {
    if ((supported & scheme) != 0) return scheme;
  }
  return 0;
}

class WinHttpClient final : public HttpClient {
 public:
  HttpResponse Send(const HttpRequest& request) const override {
    try {
      return SendOnce(request);
    } catch (const std::exception& e) {
      // A URL or text that is no UTF-8, memory: nothing went out.
      HttpResponse response;
      response.ConnectFailed = true;
      response.Message = e.what();
      return response;
    }
  }

 private:
  static HttpResponse SendOnce(const HttpRequest& request);
};

HttpResponse WinHttpClient::SendOnce(const HttpRequest& request) {
  const std::wstring url = Win32::Widen(request.Url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    return NoAnswer(ERROR_WINHTTP_INVALID_URL, true);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const bool explicitProxy = request.Proxy.Type == ProxyChoice::Kind::Explicit;
  std::wstring proxyName = explicitProxy ? Win32::Widen(request.Proxy.Uri) : std::wstring();
  // As host:port: Windows also takes "http://host:port", but Wine's WinHTTP
  // reads the scheme as the proxy's host name.
  if (proxyName.rfind(L"http://", 0) == 0) proxyName.erase(0, 7);
  if (!proxyName.empty() && proxyName.back() == L'/') proxyName.pop_back();
  Internet session;
  if (explicitProxy) {
    // An empty bypass list: local addresses go through the proxy too.
    session = Internet(::WinHttpOpen(L"Quenwick", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyName.c_str(), L"", 0));
  } else {
    session = Internet(::WinHttpOpen(L"Quenwick", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
      session = Internet(::WinHttpOpen(L"Quenwick", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return NoAnswer(::GetLastError(), true);
  const int timeout = static_cast<int>(std::min<long long>(request.Timeout.count(), 0x7FFFFFFF));
  ::WinHttpSetTimeouts(session.Get(), timeout, timeout, timeout, timeout);

  const Internet connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (!connection) return NoAnswer(::GetLastError(), true);
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const Internet handle(::WinHttpOpenRequest(connection.Get(), request.Method == HttpMethod::Post ? L"POST" : L"GET",
                                             path.c_str(),
                                             request.Version == HttpVersion::Http10 ? L"HTTP/1.0" : L"HTTP/1.1",
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!handle) return NoAnswer(::GetLastError(), true);
  HINTERNET req = handle.Get();

  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (request.CloseConnection) disabled |= WINHTTP_DISABLE_KEEP_ALIVE;
  ::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  // WinHttpSetTimeouts leaves the wait for the answer's header to this one.
  DWORD responseTimeout = static_cast<DWORD>(timeout);
  ::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
  if (!explicitProxy && request.Proxy.Username.empty()) {
    // The signed-in user's credentials for a proxy that asks (NTLM, Negotiate).
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    ::WinHttpSetOption(req, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
  }

  std::wstring headers;
  if (!request.ContentType.empty()) headers += L"Content-Type: " + Win32::Widen(request.ContentType) + L"\r\n";
  headers += request.CloseConnection ? L"Connection: close\r\n" : L"Connection: Keep-Alive\r\n";
  std::string cookieText;
  for (const auto& cookie : request.Cookies) {
    if (!cookieText.empty()) cookieText += "; ";
    cookieText += cookie.Name + "=" + cookie.Value;
  }
  if (!cookieText.empty()) headers += L"Cookie: " + Win32::Widen(cookieText) + L"\r\n";
  if (!::WinHttpAddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return NoAnswer(::GetLastError(), true);
  const std::wstring proxyUser = Win32::Widen(request.Proxy.Username);
  const std::wstring proxyPassword = Win32::Widen(request.Proxy.Password);

  if (request.Body.size() > 0xFFFFFFFFu) return NoAnswer(ERROR_WINHTTP_INVALID_URL, true);
  const DWORD bodySize = static_cast<DWORD>(request.Body.size());
  bool credentialsGiven = false;
  int status = 0;
  for (;;) {
    if (!::WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              bodySize == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.Body.data()),
                              bodySize, bodySize, 0)) {
      const DWORD error = ::GetLastError();
      if (IsConnectionStage(error)) return NoAnswer(error, true);
      if (error == ERROR_WINHTTP_CONNECTION_ERROR) {
        HttpResponse response;
        response.Outcome = HttpOutcome::WriteFailure;
        response.Message = "sending the request failed: " + ErrorText(error);
        return response;
      }
      return NoAnswer(error, error == ERROR_WINHTTP_TIMEOUT);
    }
    if (!::WinHttpReceiveResponse(req, nullptr)) {
      const DWORD error = ::GetLastError();
      return NoAnswer(error, IsConnectionStage(error));
    }
    status = StatusOf(req);
    // A proxy asking for credentials gets them once. Basic is written here
    // (the user name and password in UTF-8): WinHTTP's own Basic for proxies
    // is not there everywhere the library runs (Wine has none). The stronger
    // schemes are WinHTTP's.
    if (status == HTTP_STATUS_PROXY_AUTH_REQ && !credentialsGiven && !request.Proxy.Username.empty()) {
      const DWORD scheme = ProxyScheme(req);
      credentialsGiven = true;
      if (scheme == WINHTTP_AUTH_SCHEME_BASIC) {
        const std::string basic = "Proxy-Authorization: Basic " +
                                  Base64Encode(AsBytes(request.Proxy.Username + ":" + request.Proxy.Password)) + "\r\n";
        const std::wstring line = Win32::Widen(basic);
        if (::WinHttpAddRequestHeaders(req, line.c_str(), static_cast<DWORD>(line.size()),
                                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
          continue;
      } else if (scheme != 0 && ::WinHttpSetCredentials(req, WINHTTP_AUTH_TARGET_PROXY, scheme, proxyUser.c_str(),
                                                        proxyPassword.c_str(), nullptr)) {
        continue;
      }
    }
    break;
  }

  HttpResponse response;
  response.Status = status;
  if (status < 200 || status >= 300) {
    // An error status counts as soon as its header is read, whatever its body does.
    response.Outcome = HttpOutcome::ErrorStatus;
    response.Message = "the server answered HTTP " + std::to_string(status);
    return response;
  }
  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(req, &available)) {
      response.Outcome = HttpOutcome::ReadFailure;
      response.Message = "reading the answer failed: " + ErrorText(::GetLastError());
      return response;
    }
    if (available == 0) break;
    if (body.size() + available > kMaxBodyBytes) {
      response.Outcome = HttpOutcome::ReadFailure;
      response.Message = "the answer is larger than 16 MiB";
      return response;
    }
    const std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!::WinHttpReadData(req, body.data() + at, available, &read)) {
      response.Outcome = HttpOutcome::ReadFailure;
      response.Message = "reading the answer failed: " + ErrorText(::GetLastError());
      return response;
    }
    body.resize(at + read);
  }
  // A connection that ends early may look like the end of the body.
  wchar_t declared[32] = {};
  DWORD declaredSize = sizeof declared;
  if (::WinHttpQueryHeaders(req, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, declared, &declaredSize,
                            WINHTTP_NO_HEADER_INDEX) &&
      std::wcstoull(declared, nullptr, 10) != body.size()) {
    response.Outcome = HttpOutcome::ReadFailure;
    response.Message = "the answer ended before its Content-Length";
    return response;
  }
  response.Outcome = HttpOutcome::Answer;
  response.Body = std::move(body);
  response.SetCookies = SetCookies(req);
  return response;
}

}  // namespace

const HttpClient& DefaultHttpClient() {
  // Never destroyed: the loader and the syncs run on worker threads that may
  // still be posting while a host returns from main.
  static const auto* client = new WinHttpClient;
  return *client;
}

namespace Testing {
namespace {

struct StoreCloser {
  void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

std::mutex addedLock;
// The certificates this seam put into the store, to take out again.
std::vector<std::string>& Added() {
  static auto* added = new std::vector<std::string>;
  return *added;
}

Store CurrentUserRoot() {
  Store store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT"));
  if (!store) Win32::ThrowLastError("cannot open the current user's ROOT store");
  return store;
}

// The DER bytes of every certificate of a PEM text.
std::vector<std::string> CertificatesOf(const std::string& pem) {
  std::vector<std::string> found;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                               reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
      der.resize(size);
      found.push_back(std::move(der));
    }
  }
  return found;
}

}  // namespace

void SetExtraCertificateAuthority(const std::string& pemFile) {
  std::lock_guard lock(addedLock);
  const Store store = CurrentUserRoot();
  for (const auto& der : Added()) {
    const std::unique_ptr<const CERT_CONTEXT, decltype(&::CertFreeCertificateContext)> wanted(
        ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size())),
        &::CertFreeCertificateContext);
    if (!wanted) continue;
    PCCERT_CONTEXT existing =
        ::CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted.get(), nullptr);
    if (existing != nullptr) ::CertDeleteCertificateFromStore(existing);  // frees that context too
  }
  Added().clear();
  // A registry-backed store keeps its changes only once committed (Wine).
  ::CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  if (pemFile.empty()) return;
  const auto pem = ReadWholeFile(pemFile);
  if (!pem) throw std::runtime_error("no certificate file " + pemFile);
  for (const auto& der : CertificatesOf(*pem)) {
    if (!::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      Win32::ThrowLastError("cannot add a certificate authority");
    Added().push_back(der);
  }
  ::CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

}  // namespace Testing
}  // namespace Quenwick::Platform
