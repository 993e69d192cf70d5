// The WinHTTP client against a scripted endpoint on the loopback: the request
// goes out byte for byte as asked, every way a request can end is told apart,
// nothing is followed or stored behind the caller's back, and an explicit
// proxy gets its Basic credentials after its 407.
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/HttpClient.h"
#include "win32/LoopbackHttpServer.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;
using Quenwick::Testing::LoopbackHttpServer;

// The headers are either empty or complete lines that each end in CRLF, because Content-Length
// follows them directly. Answer("404 Not Found", "", "no") declares a length of 2.
std::string Answer(const std::string& statusLine, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Keeps the CRLF that ends the last header line but not the blank line's own. Every header line
// can then be searched as "\r\n...\r\n", the last one included, and the body starts at size() + 2.
// The request must contain a blank line.
std::string HeaderBlock(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }

TEST(HttpClientWinHttp, SendsTheRequestExactlyAndReadsTheAnswer) {
  LoopbackHttpServer server(
      {Answer("200 OK", "Set-Cookie: session=abc123; Path=/; HttpOnly\r\nSet-Cookie: step=2\r\n", "hello")});
  HttpRequest request;
  request.Url = server.Url("/kt.req/req1?x=1");
  request.ContentType = "application/x-www-form-urlencoded";
  // The length 10 covers the NUL, the CR LF and the 0xFF byte, which a client that treats the body
  // as text would cut or change. With the 5000 letters this makes the 5010 that Content-Length
  // must announce below.
  request.Body = std::string("a=1&b=\0\r\n\xff", 10) + std::string(5000, 'z');
  request.Version = HttpVersion::Http10;
  request.CloseConnection = true;
  request.Cookies = {{"session", "abc123"}, {"seq", "7"}};
  const HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::Answer) << response.Message;
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "hello");
  // Both Set-Cookie lines arrive, in order, reduced to name and value: Path and HttpOnly are
  // dropped.
  EXPECT_EQ(response.SetCookies, (std::vector<HttpCookie>{{"session", "abc123"}, {"step", "2"}}));

  const auto requests = server.Requests();
  // A fatal check, since requests[0] below must exist.
  ASSERT_EQ(requests.size(), 1u);
  const std::string header = HeaderBlock(requests[0]);
  // rfind with position 0 looks only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(header.rfind("POST /kt.req/req1?x=1 HTTP/1.0\r\n", 0), 0u) << header;
  for (const char* line : {"\r\nContent-Length: 5010\r\n", "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                           "\r\nConnection: close\r\n", "\r\nCookie: session=abc123; seq=7\r\n"}) {
    EXPECT_NE(header.find(line), std::string::npos) << line << " in\n" << header;
  }
  EXPECT_EQ(requests[0].substr(header.size() + 2), request.Body) << "the body, byte for byte";
}

TEST(HttpClientWinHttp, GetsWithHttp11AndKeepAlive) {
  // The request sets neither Version nor CloseConnection, so this pins the defaults: HTTP/1.1 and
  // a connection kept alive.
  LoopbackHttpServer server({Answer("200 OK", "", "")});
  HttpRequest request;
  request.Method = HttpMethod::Get;
  request.Url = server.Url("/kt.req/test");
  const HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::Answer) << response.Message;
  EXPECT_EQ(response.Body, "");
  const std::string header = HeaderBlock(server.Requests().at(0));
  EXPECT_EQ(header.rfind("GET /kt.req/test HTTP/1.1\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("Content-Type"), std::string::npos) << header;
  EXPECT_EQ(header.find("Cookie"), std::string::npos) << header;
}

TEST(HttpClientWinHttp, StatusesOtherThan2xxAreErrorsAndRedirectsAreNotFollowed) {
  struct Case {
    std::string reply;
    HttpOutcome outcome;
    int status;
  };
  // The redirect points to port 1, where this server would not see a second request, so it is the
  // 302 coming back as the status that shows nothing was followed. The 204 counts as an answer
  // although its body is empty.
  const std::vector<Case> cases = {
      {Answer("204 No Content", "", ""), HttpOutcome::Answer, 204},
      {Answer("302 Found", "Location: http://127.0.0.1:1/elsewhere\r\n", "moved"), HttpOutcome::ErrorStatus, 302},
      {Answer("404 Not Found", "", "no"), HttpOutcome::ErrorStatus, 404},
      {Answer("413 Payload Too Large", "", ""), HttpOutcome::ErrorStatus, 413},
      {Answer("500 Internal Server Error", "Set-Cookie: x=1\r\n", "oops"), HttpOutcome::ErrorStatus, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new server for each case, so that the count of requests below starts from zero.
    LoopbackHttpServer server({c.reply});
    HttpRequest request;
    request.Url = server.Url("/kt.req");
    const HttpResponse response = DefaultHttpClient().Send(request);
    EXPECT_EQ(response.Outcome, c.outcome) << response.Message;
    EXPECT_EQ(response.Status, c.status);
    // An error status still means that the connection came about; ConnectFailed is kept for
    // requests that never got that far.
    EXPECT_FALSE(response.ConnectFailed);
    EXPECT_EQ(server.Requests().size(), 1u) << "one request, nothing followed";
  }
}

TEST(HttpClientWinHttp, FailuresWithoutAnAnswerSayWhetherTheConnectionCame) {
  int closedPort = 0;
  {
    // Borrows a port that the system picks. The inner block matters: the destructor closes the
    // listener before the request goes out, so nothing accepts there any more.
    LoopbackHttpServer gone({""});
    closedPort = gone.Port();
  }
  HttpRequest request;
  request.Url = "http://127.0.0.1:" + std::to_string(closedPort) + "/kt.req";
  HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer);
  EXPECT_TRUE(response.ConnectFailed) << response.Message;

  // A scheme other than http or https is reported like a failed connection, as a response and not
  // as an exception.
  request.Url = "ftp://127.0.0.1/kt.req";
  response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer);
  EXPECT_TRUE(response.ConnectFailed);

  // The connection succeeds and bytes arrive, but they form no status line: still NoAnswer, this
  // time with ConnectFailed false.
  LoopbackHttpServer junk({"this is no HTTP at all\r\n\r\n"});
  request.Url = junk.Url("/kt.req");
  response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer);
  EXPECT_FALSE(response.ConnectFailed) << response.Message;

  LoopbackHttpServer silent({LoopbackHttpServer::kSilent});
  request.Url = silent.Url("/kt.req");
  // Set only for this last request, as the object is reused and the earlier ones should keep the
  // default timeout. The server holds the connection open, so nothing but the timeout can end the
  // wait.
  request.Timeout = 300ms;
  response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer);
  EXPECT_FALSE(response.ConnectFailed) << response.Message;
  EXPECT_NE(response.Message.find("timed out"), std::string::npos) << response.Message;
}

TEST(HttpClientWinHttp, BodiesThatBreakOffOrPass16MiBAreReadFailures) {
  // Promises 100 bytes, sends 10 and closes. The status line was fine, so the outcome is
  // ReadFailure and not NoAnswer.
  LoopbackHttpServer cut({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten.."});
  HttpRequest request;
  request.Url = cut.Url("/kt.req");
  HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::ReadFailure) << response.Message;

  // One byte over the limit, 16,777,217, is refused, while exactly 16,777,216 below pass: the
  // limit itself is still allowed.
  LoopbackHttpServer large({Answer("200 OK", "", std::string(16 * 1024 * 1024 + 1, 'L'))});
  request.Url = large.Url("/kt.req");
  response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::ReadFailure);
  EXPECT_EQ(response.Message, "the answer is larger than 16 MiB");

  LoopbackHttpServer exact({Answer("200 OK", "", std::string(16 * 1024 * 1024, 'E'))});
  request.Url = exact.Url("/kt.req");
  response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::Answer) << response.Message;
  EXPECT_EQ(response.Body.size(), 16u * 1024 * 1024);
}

TEST(HttpClientWinHttp, AnExplicitProxyGetsBasicCredentialsAfterItsChallenge) {
  const std::string challenge =
      Answer("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"quenwick\"\r\n", "");
  // One reply per connection: the first gets the challenge, the second the answer. The challenge
  // carries "Connection: close", so the repeated request has to come on a new connection, which
  // this server needs in order to record it separately.
  LoopbackHttpServer proxy({challenge, Answer("200 OK", "", "through")});
  HttpRequest request;
  // Never resolved here: only the proxy sees the name.
  request.Url = "http://analytics.invalid/kt.req/req1";
  request.Body = "payload";
  // Basic credentials are split at the first colon, so a password may contain one. The "ö" checks
  // that the password is encoded from its UTF-8 bytes.
  request.Proxy = {ProxyChoice::Kind::Explicit, "127.0.0.1:" + std::to_string(proxy.Port()), "proxy-user",
                   "pa:ss wörd"};
  const HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::Answer) << response.Message;
  EXPECT_EQ(response.Body, "through");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A proxy is sent the whole URL in the request line instead of the path alone, here with the
  // port 80 written out.
  EXPECT_EQ(requests[0].rfind("POST http://analytics.invalid:80/kt.req/req1 HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(HeaderBlock(requests[0]).find("Proxy-Authorization"), std::string::npos) << "not before it is asked for";
  const std::string expected =
      "\r\nProxy-Authorization: Basic " + Base64Encode(AsBytes("proxy-user:pa:ss wörd")) + "\r\n";
  EXPECT_NE(HeaderBlock(requests[1]).find(expected), std::string::npos) << requests[1];
  // The body has to be sent again in full with the second request, since the first one ended in
  // the 407.
  EXPECT_EQ(requests[1].substr(HeaderBlock(requests[1]).size() + 2), "payload");
}

TEST(HttpClientWinHttp, AProxyChallengeWithoutCredentialsIsTheAnswer) {
  LoopbackHttpServer proxy(
      {Answer("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"quenwick\"\r\n", "")});
  HttpRequest request;
  request.Url = "http://analytics.invalid/kt.req";
  // With an empty user name and password there is nothing to answer the challenge with, so the 407
  // itself becomes the result and no second request follows.
  request.Proxy = {ProxyChoice::Kind::Explicit, "127.0.0.1:" + std::to_string(proxy.Port()), "", ""};
  const HttpResponse response = DefaultHttpClient().Send(request);
  EXPECT_EQ(response.Outcome, HttpOutcome::ErrorStatus);
  EXPECT_EQ(response.Status, 407);
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

}  // namespace
}  // namespace Quenwick::Platform
