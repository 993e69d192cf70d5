// The HTTP client over libcurl: one easy handle per request, nothing shared
// between requests but the library's one-time global set-up.
//
// Proxies. An explicit proxy is set with CURLOPT_PROXY and bypasses nothing
// (CURLOPT_NOPROXY ""). The system's proxy is libcurl's own reading of the
// environment, done when CURLOPT_PROXY is left unset: http_proxy (lower case
// only) for http URLs, https_proxy or HTTPS_PROXY for https URLs, all_proxy or
// ALL_PROXY for both, and no_proxy or NO_PROXY for the hosts to reach directly.
// Credentials given with the choice are sent to whichever proxy is used, by any
// scheme the proxy offers.
//
// TLS. libcurl verifies the peer's certificate against the platform's store and
// the certificate's names against the URL's host; nothing here turns either off.
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

#include "platform/HttpClient.h"
#include "platform/curl/HttpClientTesting.h"

namespace Quenwick::Platform {
namespace {

// A larger answer is read as an I/O failure: no server answer of this protocol
// comes near it, and the process must not be made to hold an unbounded body.
constexpr std::size_t kMaxBodyBytes = 16u * 1024u * 1024u;

std::mutex extraCaLock;
// The platform's certificate authorities followed by the test's, as PEM text.
std::string extraCaBundle;

std::string ExtraCaBundle() {
  std::lock_guard lock(extraCaLock);
  return extraCaBundle;
}

CURLcode GlobalInit() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the callbacks gather during one transfer.
struct Transfer {
  std::string body;
  bool tooLarge = false;
  // The header block of the final (non-1xx) answer has ended.
  bool headerDone = false;
  int status = 0;
  std::vector<HttpCookie> cookies;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "Set-Cookie: name=value; attributes": the name and value only.
void AddSetCookie(std::string_view header, std::vector<HttpCookie>& cookies) {
  std::string_view pair = header.substr(header.find(':') + 1);
  pair = pair.substr(0, pair.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(pair.substr(0, equals));
  if (name.empty()) return;
  cookies.push_back({std::string(name), std::string(TrimBlanks(pair.substr(equals + 1)))});
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer begins (after a 1xx, or after an authentication round).
    transfer.cookies.clear();
    transfer.headerDone = false;
    const auto space = line.find(' ');
    transfer.status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      transfer.status = transfer.status * 10 + (line[i] - '0');
  } else if (line.empty()) {
    transfer.headerDone = transfer.status >= 200;
  } else if (StartsWithNoCase(line, "set-cookie:")) {
    AddSetCookie(line, transfer.cookies);
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.body.size() + length > kMaxBodyBytes) {
    transfer.tooLarge = true;
    return 0;  // makes libcurl end the transfer with CURLE_WRITE_ERROR
  }
  transfer.body.append(data, length);
  return length;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The file libcurl reads the platform's certificate authorities from.
std::string PlatformCaFile() {
  if (GlobalInit() != CURLE_OK) return {};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  char* path = nullptr;
  if (!curl || curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
  return path;
}

bool IsConnectionStage(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_URL_MALFORMAT:
      return true;
    default:
      return false;
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  HttpResponse Send(const HttpRequest& request) const override;
};

template <typename T>
void SetOption(CURL* handle, CURLoption option, T value) {
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) throw code;
}

HttpResponse Failure(HttpOutcome outcome, std::string message) {
  HttpResponse response;
  response.Outcome = outcome;
  response.Message = std::move(message);
  return response;
}

HttpResponse CurlHttpClient::Send(const HttpRequest& request) const {
  if (const CURLcode init = GlobalInit(); init != CURLE_OK) {
    auto response = Failure(HttpOutcome::NoAnswer, curl_easy_strerror(init));
    response.ConnectFailed = true;
    return response;
  }
  EasyHandle handle(curl_easy_init());
  if (!handle) {
    auto response = Failure(HttpOutcome::NoAnswer, "the HTTP client could not be created");
    response.ConnectFailed = true;
    return response;
  }
  CURL* curl = handle.get();
  Transfer transfer;
  char errorText[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  const auto addHeader = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw CURLE_OUT_OF_MEMORY;
    static_cast<void>(headers.release());
    headers.reset(grown);
  };
  const std::string extraCa = ExtraCaBundle();
  std::string cookieText;

  try {
    SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
    SetOption(curl, CURLOPT_NOSIGNAL, 1L);
    SetOption(curl, CURLOPT_URL, request.Url.c_str());
    // Only the web: no file:, ftp: or other scheme reaches the library's requests.
    SetOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeout.count()));
    SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.Timeout.count()));
    SetOption(curl, CURLOPT_HTTP_VERSION,
              request.Version == HttpVersion::Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // The body arrives as the server sent it.
    SetOption(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    SetOption(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    SetOption(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOption(curl, CURLOPT_HEADERDATA, &transfer);
    SetOption(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOption(curl, CURLOPT_WRITEDATA, &transfer);

    if (request.Method == HttpMethod::Post) {
      SetOption(curl, CURLOPT_POST, 1L);
      SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
      SetOption(curl, CURLOPT_POSTFIELDS, request.Body.data());
      // An empty entry keeps libcurl from adding a content type of its own.
      addHeader("Content-Type:" + (request.ContentType.empty() ? std::string() : " " + request.ContentType));
      addHeader("Expect:");  // the body goes out at once, without a 100-continue round
    } else {
      SetOption(curl, CURLOPT_HTTPGET, 1L);
      if (!request.ContentType.empty()) addHeader("Content-Type: " + request.ContentType);
    }
    addHeader(request.CloseConnection ? "Connection: close" : "Connection: Keep-Alive");
    SetOption(curl, CURLOPT_HTTPHEADER, headers.get());

    for (const auto& cookie : request.Cookies) {
      if (!cookieText.empty()) cookieText += "; ";
      cookieText += cookie.Name + "=" + cookie.Value;
    }
    if (!cookieText.empty()) SetOption(curl, CURLOPT_COOKIE, cookieText.c_str());

    if (request.Proxy.Type == ProxyChoice::Kind::Explicit) {
      SetOption(curl, CURLOPT_PROXY, request.Proxy.Uri.c_str());
      SetOption(curl, CURLOPT_NOPROXY, "");
    }
    if (!request.Proxy.Username.empty()) {
      SetOption(curl, CURLOPT_PROXYUSERNAME, request.Proxy.Username.c_str());
      SetOption(curl, CURLOPT_PROXYPASSWORD, request.Proxy.Password.c_str());
      SetOption(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }

    if (!extraCa.empty()) {
      // Both the platform's authorities and the test's are trusted.
      curl_blob bundle{const_cast<char*>(extraCa.data()), extraCa.size(), CURL_BLOB_COPY};
      SetOption(curl, CURLOPT_CAINFO_BLOB, &bundle);
    }
  } catch (CURLcode code) {
    auto response = Failure(HttpOutcome::NoAnswer, curl_easy_strerror(code));
    response.ConnectFailed = true;
    return response;
  }

  const CURLcode result = curl_easy_perform(curl);

  HttpResponse response;
  response.Status = transfer.status;
  long tunnelStatus = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  const bool connected = pretransfer > 0 && !IsConnectionStage(result);
  const auto isSuccess = [](int status) { return status >= 200 && status < 300; };

  if (result == CURLE_OK && transfer.headerDone) {
    response.Outcome = isSuccess(transfer.status) ? HttpOutcome::Answer : HttpOutcome::ErrorStatus;
    response.Body = std::move(transfer.body);
    response.SetCookies = std::move(transfer.cookies);
    if (response.Outcome == HttpOutcome::ErrorStatus)
      response.Message = "the server answered HTTP " + std::to_string(transfer.status);
    return response;
  }

  response.Message = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
  if (result == CURLE_OK) {
    response.Outcome = HttpOutcome::NoAnswer;  // ended without a complete header block
    response.Message = "the connection closed before a complete answer";
  } else if (tunnelStatus >= 400) {
    // The proxy refused the tunnel for an https request.
    response.Outcome = HttpOutcome::ErrorStatus;
    response.Status = static_cast<int>(tunnelStatus);
    response.ConnectFailed = true;
  } else if (transfer.headerDone && !isSuccess(transfer.status)) {
    // An error status counts as soon as its header is read, whatever its body does.
    response.Outcome = HttpOutcome::ErrorStatus;
  } else if (transfer.headerDone) {
    response.Outcome = HttpOutcome::ReadFailure;
    if (transfer.tooLarge) response.Message = "the answer is larger than 16 MiB";
  } else if (connected && result == CURLE_SEND_ERROR) {
    response.Outcome = HttpOutcome::WriteFailure;
  } else {
    response.Outcome = HttpOutcome::NoAnswer;
    response.ConnectFailed = !connected;
  }
  return response;
}

}  // namespace

const HttpClient& DefaultHttpClient() {
  // Never destroyed: the loader and the syncs run on worker threads that may
  // still be posting while a host returns from main, and an exit-time
  // destructor would pull the client from under them.
  static const auto* client = new CurlHttpClient;
  return *client;
}

namespace Testing {

void SetExtraCertificateAuthority(const std::string& pemFile) {
  std::string bundle;
  if (!pemFile.empty()) {
    const std::string platformCa = PlatformCaFile();
    if (!platformCa.empty()) bundle = FileText(platformCa) + "\n";
    bundle += FileText(pemFile);
  }
  std::lock_guard lock(extraCaLock);
  extraCaBundle = std::move(bundle);
}

}  // namespace Testing
}  // namespace Quenwick::Platform
