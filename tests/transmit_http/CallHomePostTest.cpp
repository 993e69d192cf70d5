// The posts and the probe against a loopback endpoint that misbehaves on order.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestFixture.h"
#include "platform/HttpClient.h"
#include "support/FaultHttpServer.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using Tracker::ConnectionReturn;
using Tracker::Transmit::CallHome;
using Tracker::Transmit::Cookie;
using Labels = std::vector<std::string>;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The two diagnostic labels separate a failure in sending the request from one in taking the
// response; the tests compare both which appear and their order.
const char* const kRequest = "HTTPPost Request";
const char* const kResponse = "HTTPPost Response";

// A port where nothing listens any more.
int ClosedPort() {
  // The number is read before the server is destroyed at the end of the function, so by the time
  // the caller connects, the listener has gone.
  FaultHttpServer gone;
  return gone.Port();
}

// Keeps the line end of the last header, so a search for a header enclosed in CR LF on both sides
// also finds the last one. Like BodyOf, it needs a request that contains the blank line after the
// headers.
std::string HeadOf(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }
std::string BodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

class CallHomePost : public HttpTest {
 protected:
  // Each test gets its own endpoint, so scripted reactions and recorded requests do not carry over
  // from one test to the next.
  FaultHttpServer server;
};

// One reaction of the endpoint and what each post makes of it.
struct PostCase {
  const char* name;
  Reaction reaction;
  // An empty optional means that the post returned null. That differs from an empty string, which
  // is the proper result of an answer without a body.
  std::optional<std::string> plain;
  Labels plainLabels;
  std::optional<std::string> closing;  // the cookie post and the upload alike
  Labels closingLabels;
};

// The plain post names the trouble with a word and logs the request label: 407 gives AuthFail, 500
// ServerError, 404 and an unfollowed redirect ResponseError, and a missing or unreadable reply
// CONNERROR. It returns null with the response label only where the body breaks off or is too
// large. The cookie post and the upload return null with the response label in all the failing
// cases of this table.
TEST_F(CallHomePost, EachOutcomeGivesItsWordOrNullAndItsDiagnosticLabel) {
  // The first case shows blanks and line ends trimmed from both ends while the line feed between
  // the two lines stays. The largest body is one byte over the limit: 16 * 1024 * 1024 + 1 =
  // 16777217 bytes.
  const PostCase cases[] = {
      {"answer",
       Reaction::Answer(200, " \r\n line one\nline two \r\n"),
       "line one\nline two",
       {},
       "line one\nline two",
       {}},
      {"empty answer", Reaction::Answer(200, ""), "", {}, "", {}},
      {"407", Reaction::Answer(407, "who?"), "AuthFail", {kRequest}, std::nullopt, {kResponse}},
      {"500", Reaction::Answer(500, "oops"), "ServerError", {kRequest}, std::nullopt, {kResponse}},
      {"404", Reaction::Answer(404, "none"), "ResponseError", {kRequest}, std::nullopt, {kResponse}},
      {"redirect not followed",
       Reaction::Answer(302, "", {"Location: http://127.0.0.1:1/elsewhere"}),
       "ResponseError",
       {kRequest},
       std::nullopt,
       {kResponse}},
      {"junk", Reaction::Junk(), "CONNERROR", {kRequest}, std::nullopt, {kResponse}},
      {"no line feed", Reaction::NoLineFeed(), "CONNERROR", {kRequest}, std::nullopt, {kResponse}},
      {"reset", Reaction::Reset(), "CONNERROR", {kRequest}, std::nullopt, {kResponse}},
      {"truncated body", Reaction::Truncated(), std::nullopt, {kResponse}, std::nullopt, {kResponse}},
      {"body above 16 MiB",
       Reaction::Answer(200, std::string(16u * 1024u * 1024u + 1u, 'x')),
       std::nullopt,
       {kResponse},
       std::nullopt,
       {kResponse}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One reaction for each of the three posts below. A post that tried twice would use up its
    // neighbour's reaction and upset the checks that follow.
    for (int i = 0; i < 3; ++i) server.Script(c.reaction);

    EXPECT_EQ(CallHome::HttpPost(server.Url("/req1"), "rtype=sync"), c.plain);
    // Taking the labels also clears them, so each check sees those of the latest post alone.
    // Leaving one check out would let its labels spill into the next.
    EXPECT_EQ(TakeLabels(), c.plainLabels);

    Cookie cookie;
    EXPECT_EQ(CallHome::HttpPost(server.Url("/req1"), "rtype=sync", cookie), c.closing);
    EXPECT_EQ(TakeLabels(), c.closingLabels);

    EXPECT_EQ(CallHome::HttpPostMultiPart(server.Url("/upload"), "body", Cookie{"s", "1"}), c.closing);
    EXPECT_EQ(TakeLabels(), c.closingLabels);
  }
}

TEST_F(CallHomePost, NoConnectionIsConnErrorOrNullAfterTheRequestFailure) {
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/req1";
  EXPECT_EQ(CallHome::HttpPost(url, "x"), "CONNERROR");
  EXPECT_EQ(TakeLabels(), Labels{kRequest});

  // The cookie starts out filled to show that a failed post empties it; the caller cannot go on
  // with an old session by mistake.
  Cookie cookie{"stale", "value"};
  EXPECT_EQ(CallHome::HttpPost(url, "x", cookie), std::nullopt);
  EXPECT_EQ(cookie, Cookie{});
  // Without a connection, the request failure is logged first and the response failure after it.
  // Once the endpoint has been reached, as in the table above, the response label stands alone.
  EXPECT_EQ(TakeLabels(), (Labels{kRequest, kResponse}));

  EXPECT_EQ(CallHome::HttpPostMultiPart(url, "x", Cookie{}), std::nullopt);
  EXPECT_EQ(TakeLabels(), (Labels{kRequest, kResponse}));
}

TEST_F(CallHomePost, SilenceBeyondTheTimeOutIsConnError) {
  // Far longer than the 6000 ms time-out that the requests carry, so the client has to give up
  // first.
  server.Script(Reaction::Silence(20s));  // cut short when the endpoint stops
  EXPECT_EQ(CallHome::HttpPost(server.Url("/req1"), "x"), "CONNERROR");
  EXPECT_EQ(TakeLabels(), Labels{kRequest});
}

TEST_F(CallHomePost, PlainPostSendsAsciiFormOverPersistentHttp11) {
  server.Script(Reaction::Answer(200, "ok", {"Set-Cookie: ignored=1"}));
  // The accented letter is two bytes in UTF-8 but leaves as a single question mark, so the
  // conversion works on characters and not on bytes. The %2B is already escaped and must not be
  // escaped again.
  const std::string parameters = "rtype=sync&reqdata=caf\xC3\xA9%2B";
  ASSERT_EQ(CallHome::HttpPost(server.Url("/req1"), parameters), "ok");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string head = HeadOf(requests[0]);
  EXPECT_EQ(head.rfind("POST /req1 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << head;
  const std::string sent = "rtype=sync&reqdata=caf?%2B";
  // The length has to be counted after the conversion: it is one less than that of the parameters
  // passed in, and the larger number would leave the server waiting for a byte that never comes.
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << head;
  // An Expect header could hold the body back until the server agrees to take it.
  EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
  EXPECT_EQ(head.find("Cookie:"), std::string::npos) << head;
  EXPECT_EQ(BodyOf(requests[0]), sent);
}

TEST_F(CallHomePost, CookiePostUsesHttp10WithCloseAndReturnsTheFirstCookieSet) {
  server.Script(
      Reaction::Answer(200, "answer\n", {"Set-Cookie: session=abc123; Path=/; HttpOnly", "Set-Cookie: second=2"}));
  Cookie cookie;
  ASSERT_EQ(CallHome::HttpPost(server.Url("/req1"), "rtype=sync&x=1", cookie), "answer");
  // Name and value come from the first Set-Cookie header; its attributes after the semicolon and
  // the whole second cookie are dropped.
  EXPECT_EQ(cookie, (Cookie{"session", "abc123"}));

  const std::string head = HeadOf(server.Requests().at(0));
  EXPECT_EQ(head.rfind("POST /req1 HTTP/1.0\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << head;
  // The parameters rtype=sync&x=1 are 14 characters long.
  EXPECT_NE(head.find("\r\nContent-Length: 14\r\n"), std::string::npos) << head;

  // An answer that sets no cookie leaves an empty one, never the caller's old one.
  server.Script(Reaction::Answer(200, "again"));
  ASSERT_EQ(CallHome::HttpPost(server.Url("/req1"), "x", cookie), "again");
  EXPECT_TRUE(cookie.IsEmpty());
}

TEST_F(CallHomePost, UploadSendsTheBodyUnchangedWithItsLengthAndTheCookie) {
  // The content holds a zero byte, a CR LF and a 0xFF, which text handling would cut or change.
  // The s suffix matters: without it the literal would end at the zero byte.
  const std::string body = CallHome::BuildMultipartBody("sig", "\x1F\x8B\0\r\n\xFF"s);
  server.Script(Reaction::Answer(200, " accepted \n"));
  ASSERT_EQ(CallHome::HttpPostMultiPart(server.Url("/upload"), body, Cookie{"session", "abc123"}), "accepted");

  const std::string request = server.Requests().at(0);
  const std::string head = HeadOf(request);
  EXPECT_EQ(head.rfind("POST /upload HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary=----------ThIs_Is_tHe_bouNdaRY_$\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nCookie: session=abc123\r\n"), std::string::npos) << head;
  // The full body is at hand before sending, so its length is announced and no chunked transfer
  // may be used.
  EXPECT_EQ(head.find("chunked"), std::string::npos) << head;
  EXPECT_EQ(BodyOf(request), body);

  // No cookie: no Cookie header at all.
  ASSERT_EQ(CallHome::HttpPostMultiPart(server.Url("/upload"), body, Cookie{}), "OK");
  EXPECT_EQ(HeadOf(server.Requests().at(1)).find("Cookie:"), std::string::npos);
}

TEST_F(CallHomePost, WithoutClientStateNothingIsSentAfterTenWaits) {
  Tracker::AppState::Get().SetConfigObj(nullptr);
  EXPECT_EQ(CallHome::HttpPost(server.Url("/req1"), "x"), std::nullopt);
  Cookie cookie{"old", "1"};
  EXPECT_EQ(CallHome::HttpPost(server.Url("/req1"), "x", cookie), std::nullopt);
  // The cookie is emptied even when the post gives up before sending anything.
  EXPECT_TRUE(cookie.IsEmpty());
  EXPECT_EQ(CallHome::HttpPostMultiPart(server.Url("/upload"), "x", Cookie{}), std::nullopt);
  // The endpoint saw no request and no label was written, so a missing client state is kept apart
  // from a connection failure.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(TakeLabels().empty());
}

TEST_F(CallHomePost, AClientStateThatAppearsDuringTheWaitIsUsed) {
  Tracker::AppState::Get().SetConfigObj(nullptr);
  // Puts the state back from a second thread after 250 ms, while the post on this thread is
  // waiting for it. A post that looked for the state only once would return null here.
  std::thread loader([this] {
    // The post's waits for a state show nowhere: the state comes a while into
    // them, well before the last.
    std::this_thread::sleep_for(250ms);
    Tracker::AppState::Get().SetConfigObj(state);
  });
  const auto answer = CallHome::HttpPost(server.Url("/req1"), "x");
  // Joined before the checks, because destroying a thread that is still joinable ends the whole
  // program.
  loader.join();
  EXPECT_EQ(answer, "OK");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A 404 or 403 still proves that the server was reached, so the probe calls the connection good.
// The same goes for a body that breaks off, since the status arrived before it. Junk and a reset
// yield no status and count as a connection error.
TEST_F(CallHomePost, ProbeMapsOnlyProxyRefusalAndServerErrorToFailures) {
  const struct {
    const char* name;
    Reaction reaction;
    ConnectionReturn result;
  } cases[] = {
      {"200", Reaction::Answer(200, "ok"), ConnectionReturn::ConnectionOK},
      {"404", Reaction::Answer(404, "none"), ConnectionReturn::ConnectionOK},
      {"403", Reaction::Answer(403, "no"), ConnectionReturn::ConnectionOK},
      {"407", Reaction::Answer(407, ""), ConnectionReturn::AuthenticationFailure},
      {"500", Reaction::Answer(500, ""), ConnectionReturn::ServerError},
      {"truncated body", Reaction::Truncated(), ConnectionReturn::ConnectionOK},
      {"junk", Reaction::Junk(), ConnectionReturn::ConnectionError},
      {"reset", Reaction::Reset(), ConnectionReturn::ConnectionError},
  };
  Tracker::AppState::Get().SetConfigObj(nullptr);  // the probe does not wait for a state
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Script(c.reaction);
    EXPECT_EQ(CallHome::HttpPostForTestConn(server.Url("/test")), c.result);
  }
  EXPECT_EQ(CallHome::HttpPostForTestConn("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/test"),
            ConnectionReturn::ConnectionError);

  const auto requests = server.Requests();
  // One request for each case: the probe to the closed port reached no endpoint, and none of the
  // others was repeated.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].rfind("GET /test HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_TRUE(TakeLabels().empty());
}

// A client that records each request and gives a set reply: the request fields
// and the failures that no loopback endpoint can produce on order.
class RecordingClient final : public Platform::HttpClient {
 public:
  // Send is const, which is why the mutex and the list are mutable. The lock lets posts from
  // several threads be recorded without harm to the list; the tests read it without the lock,
  // after their posts have returned.
  Platform::HttpResponse Send(const Platform::HttpRequest& request) const override {
    std::lock_guard lock(guard);
    sent.push_back(request);
    return reply;
  }
  mutable std::mutex guard;
  mutable std::vector<Platform::HttpRequest> sent;
  Platform::HttpResponse reply;
};

class CallHomeOverFakeClient : public HttpTest {
 protected:
  // The fake goes in after the base has set up and comes out before the base tears down. The
  // client is a member of the fixture, so the pointer must be withdrawn before the fixture is
  // destroyed.
  void SetUp() override {
    HttpTest::SetUp();
    Platform::HttpClient::SetForTesting(&client);
  }
  void TearDown() override {
    Platform::HttpClient::SetForTesting(nullptr);
    HttpTest::TearDown();
  }
  RecordingClient client;
};

TEST_F(CallHomeOverFakeClient, EveryRequestHasTheTimeOutAndTheStatesProxy) {
  SetStateProxy("http://proxy.example:3128", "user", "password");
  SetHostProxyCredentials("host", "secret");  // not used while the state names a proxy
  // The outcome alone is enough here, as the results of the four calls are ignored and only the
  // recorded requests count.
  client.reply.Outcome = Platform::HttpOutcome::Answer;
  Cookie cookie;
  CallHome::HttpPost("http://server.example/req1", "x");
  CallHome::HttpPost("http://server.example/req1", "x", cookie);
  CallHome::HttpPostMultiPart("http://server.example/upload", "x", cookie);
  CallHome::HttpPostForTestConn("http://server.example/test");

  // Differs from the host's credentials in both user and password, so a mix of the two sources
  // would fail the comparison.
  const Platform::ProxyChoice expected{Platform::ProxyChoice::Kind::Explicit, "http://proxy.example:3128", "user",
                                       "password"};
  ASSERT_EQ(client.sent.size(), 4u);
  for (const auto& request : client.sent) {
    EXPECT_EQ(request.Timeout, std::chrono::milliseconds(6000)) << request.Url;
    EXPECT_EQ(request.Proxy, expected) << request.Url;
  }
  // The fourth call was the probe, which asks with a GET and carries no body.
  EXPECT_EQ(client.sent[3].Method, Platform::HttpMethod::Get);
  EXPECT_TRUE(client.sent[3].Body.empty());
}

TEST_F(CallHomeOverFakeClient, AFailedWriteIsConnErrorForThePlainPostAndNullAfterBothLabelsOtherwise) {
  client.reply.Outcome = Platform::HttpOutcome::WriteFailure;
  client.reply.Message = "broken pipe";
  EXPECT_EQ(CallHome::HttpPost("http://server.example/req1", "x"), "CONNERROR");
  EXPECT_EQ(TakeLabels(), Labels{kRequest});
  Cookie cookie;
  EXPECT_EQ(CallHome::HttpPost("http://server.example/req1", "x", cookie), std::nullopt);
  // A failed write leaves the same trail as a refused connection: first the request label, then
  // the response label.
  EXPECT_EQ(TakeLabels(), (Labels{kRequest, kResponse}));
  EXPECT_EQ(CallHome::HttpPostMultiPart("http://server.example/upload", "x", cookie), std::nullopt);
  EXPECT_EQ(TakeLabels(), (Labels{kRequest, kResponse}));
  EXPECT_EQ(CallHome::HttpPostForTestConn("http://server.example/test"), ConnectionReturn::ConnectionError);
  // The probe reports through its return value alone and writes no label even when it fails.
  EXPECT_TRUE(TakeLabels().empty());
}

}  // namespace
}  // namespace Quenwick::Testing
