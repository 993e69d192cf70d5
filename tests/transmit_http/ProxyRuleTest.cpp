// The proxy rule through a loopback proxy that demands Basic credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "HttpTestFixture.h"
#include "support/FaultHttpServer.h"
#include "support/TestProxy.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using Tracker::ConnectionReturn;
using Tracker::Transmit::CallHome;
using Tracker::Transmit::Cookie;

const char* const kUser = "qwuser";
// The colon is deliberate: Basic credentials are joined as user:password and split at the first
// colon, so "qwuser:s3cret:pw" must still yield the password "s3cret:pw".
const char* const kPassword = "s3cret:pw";

class ProxyRule : public HttpTest {
 protected:
  // Three posts and the probe; how many answers came back through the proxy.
  int SendAll() {
    int answered = 0;
    Cookie cookie;
    answered += CallHome::HttpPost(Target("/req1"), "rtype=sync") == "OK";
    answered += CallHome::HttpPost(Target("/req1"), "rtype=sync", cookie) == "OK";
    answered += CallHome::HttpPostMultiPart(Target("/upload"), "body", Cookie{"s", "1"}) == "OK";
    answered += CallHome::HttpPostForTestConn(Target("/test")) == ConnectionReturn::ConnectionOK;
    return answered;
  }

  // The target by another host name than the proxy's (localhost, the proxy
  // 127.0.0.1): WinHTTP under Wine sends a proxy of the target's own host name
  // origin-form requests, which no proxy can forward.
  std::string Target(const std::string& path) const {
    return "http://localhost:" + std::to_string(target.Port()) + path;
  }

  // Both servers are created anew for each test, so their request lists and counts start from
  // nothing.
  FaultHttpServer target;
  TestProxy proxy{kUser, kPassword};
};

TEST_F(ProxyRule, TheStatesProxyWithItsCredentialsCarriesEveryRequest) {
  SetStateProxy(proxy.Url(), kUser, kPassword);
  // Neither the environment's proxy nor its exceptions apply to an explicit
  // proxy, local targets included.
  FaultHttpServer unused;
  ::setenv("http_proxy", unused.Url().c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  SetHostProxyCredentials("host", "credentials");

  EXPECT_EQ(SendAll(), 4);
  EXPECT_EQ(proxy.Forwarded(), 4);
  EXPECT_TRUE(unused.Requests().empty());
  const std::string first = proxy.Requests().at(0);
  EXPECT_EQ(first.rfind("POST " + Target("/req1") + " HTTP/1.1\r\n", 0), 0u) << first;
  for (const auto& request : target.Requests())
    EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos) << request;
}

TEST_F(ProxyRule, TheStatesProxyRefusesMissingOrWrongCredentials) {
  const struct {
    const char* user;
    const char* password;
  } cases[] = {{"", ""}, {kUser, "wrong"}, {kUser, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    SetStateProxy(proxy.Url(), c.user, c.password);
    EXPECT_EQ(CallHome::HttpPost(Target("/req1"), "x"), "AuthFail");
    Cookie cookie;
    EXPECT_EQ(CallHome::HttpPost(Target("/req1"), "x", cookie), std::nullopt);
    EXPECT_EQ(CallHome::HttpPostForTestConn(Target("/test")), ConnectionReturn::AuthenticationFailure);
  }
  EXPECT_EQ(proxy.Forwarded(), 0);
  EXPECT_FALSE(proxy.Requests().empty());
}

TEST_F(ProxyRule, TheSystemProxyUsesTheHostsCredentialsOnlyWhenBothAreSet) {
  ::setenv("http_proxy", proxy.Url().c_str(), 1);
  SetStateProxy("", "state-user", "state-password");  // no address: the record does not apply

  EXPECT_EQ(CallHome::HttpPost(Target("/req1"), "x"), "AuthFail");  // no credentials at all
  SetHostProxyCredentials(kUser, "");
  EXPECT_EQ(CallHome::HttpPost(Target("/req1"), "x"), "AuthFail");
  EXPECT_EQ(proxy.Forwarded(), 0);

  SetHostProxyCredentials(kUser, kPassword);
  EXPECT_EQ(SendAll(), 4);
  EXPECT_EQ(proxy.Forwarded(), 4);
}

TEST_F(ProxyRule, TheProbeWithoutClientStateUsesTheSystemProxyAndHostCredentials) {
  Tracker::AppState::Get().SetConfigObj(nullptr);
  ::setenv("http_proxy", proxy.Url().c_str(), 1);
  EXPECT_EQ(CallHome::HttpPostForTestConn(Target("/test")), ConnectionReturn::AuthenticationFailure);
  SetHostProxyCredentials(kUser, kPassword);
  EXPECT_EQ(CallHome::HttpPostForTestConn(Target("/test")), ConnectionReturn::ConnectionOK);
  EXPECT_EQ(proxy.Forwarded(), 1);
}

}  // namespace
}  // namespace Quenwick::Testing
