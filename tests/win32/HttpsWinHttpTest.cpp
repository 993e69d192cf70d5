// https through WinHTTP against endpoints on the build machine (see
// tls_endpoint.py): the system checks every certificate, the chain and the
// host name, and a certificate authority that the test seam adds is trusted
// until it is taken away again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/win32/HttpClientWinHttpTesting.h"

namespace Quenwick::Platform {
namespace {

class HttpsWinHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QW_TEST_TLS_DIR");
    if (dir == nullptr) GTEST_SKIP() << "no https endpoints (QW_TEST_TLS_DIR)";
    folder = dir;
  }
  void TearDown() override {
    if (!folder.empty()) Testing::SetExtraCertificateAuthority("");
  }

  HttpResponse Get(const std::string& host, const std::string& which) const {
    HttpRequest request;
    request.Method = HttpMethod::Get;
    request.Url = "https://" + host + ":" + ReadWholeFile(folder + "/port-" + which).value_or("0") + "/kt.req/test";
    return DefaultHttpClient().Send(request);
  }

  std::string folder;
};

// ctest runs every test in a process of its own; the system reads its
// stores when a process first checks a chain (Wine at least), so each test
// sets the authorities before its first request.
TEST_F(HttpsWinHttp, RefusesAnAuthorityTheSystemDoesNotKnow) {
  const HttpResponse response = Get("localhost", "good");
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer);
  EXPECT_TRUE(response.ConnectFailed) << response.Message;
}

TEST_F(HttpsWinHttp, TrustsAnAuthorityTheTestAdds) {
  Testing::SetExtraCertificateAuthority(folder + "/ca.pem");
  const HttpResponse response = Get("localhost", "good");
  EXPECT_EQ(response.Outcome, HttpOutcome::Answer) << response.Message;
  EXPECT_EQ(response.Body, "secure");
}

TEST_F(HttpsWinHttp, ChecksTheHostNameWhateverTheAuthority) {
  Testing::SetExtraCertificateAuthority(folder + "/ca.pem");
  const HttpResponse response = Get("localhost", "wrong-name");
  EXPECT_EQ(response.Outcome, HttpOutcome::NoAnswer) << "the certificate names another host";
  EXPECT_TRUE(response.ConnectFailed) << response.Message;
}

}  // namespace
}  // namespace Quenwick::Platform
