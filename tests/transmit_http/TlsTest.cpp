// https: the peer's certificate and host name are verified; a test authority is
// reachable only through the internal seam.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT  // the pkg-config flags define it too
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "HttpTestFixture.h"
#include "platform/curl/HttpClientTesting.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using Tracker::ConnectionReturn;
using Tracker::Transmit::CallHome;

// A certificate authority and two server certificates it signed: one for
// 127.0.0.1, one for another host name only.
class Certificates {
 public:
  // The authority must exist before Issue runs, because each server certificate is signed with its
  // key. CA:TRUE and keyCertSign mark it as allowed to sign others.
  Certificates() {
    const std::string d = dir.Path() + "/";
    // The -nodes option leaves the key unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    Run("openssl req -x509 " + key + " -keyout " + d + "ca.key -out " + d + "ca.pem -days 2" +
        " -subj /CN=Quenwick-Test-CA -addext basicConstraints=critical,CA:TRUE" +
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    // An address has to be listed as an IP entry; host name checks do not match it against DNS
    // entries.
    Issue("right", "subjectAltName=IP:127.0.0.1");
    Issue("wrong", "subjectAltName=DNS:wrong.example.invalid");
  }
  std::string Authority() const { return dir.File("ca.pem"); }
  std::string Cert(const std::string& name) const { return dir.File(name + ".pem"); }
  std::string Key(const std::string& name) const { return dir.File(name + ".key"); }

 private:
  static void Run(const std::string& command) {
    // The command's output is discarded, so the exception text carries the command itself to show
    // which step failed.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  // Works in two steps: create a key and a signing request, then have the authority sign it. The
  // name becomes the stem of every file, which is how Cert and Key find them later.
  void Issue(const std::string& name, const std::string& altName) {
    const std::string d = dir.Path() + "/";
    // The temporary stream is closed at the end of this statement, so the extension file is
    // complete before openssl reads it.
    std::ofstream(d + name + ".ext") << altName << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name + ".key -out " + d +
        name + ".csr -subj /CN=" + name);
    Run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial" +
        " -days 2 -out " + d + name + ".pem -extfile " + d + name + ".ext");
  }
  TempDir dir;
};

// A tiny https endpoint on loopback.
class TlsEndpoint {
 public:
  TlsEndpoint(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {
    server.Post("/req1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure answer\n", "text/plain");
    });
    server.Get("/test", [](const httplib::Request&, httplib::Response& res) { res.set_content("up", "text/plain"); });
    // Binding happens before the thread starts, so the port is already known when the constructor
    // returns and Url can be used at once.
    port = server.bind_to_any_port("127.0.0.1");
    worker = std::thread([this] { server.listen_after_bind(); });
  }
  ~TlsEndpoint() {
    // Stopping makes the listening call return, which lets the join finish. The thread must be
    // joined before its destruction, as destroying a joinable std::thread ends the process.
    server.stop();
    worker.join();
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

 private:
  httplib::SSLServer server;
  int port = 0;
  std::thread worker;
};

class Tls : public HttpTest {
 protected:
  void TearDown() override {
    Platform::Testing::SetExtraCertificateAuthority("");
    // The override replaces the base version, so it is called explicitly; without it, AppState
    // would keep the finished test's settings.
    HttpTest::TearDown();
  }
  // Shared by the whole suite, since building it takes five openssl runs: one for the authority
  // and two for each server certificate. Tests should only read from it.
  static inline std::unique_ptr<Certificates> certificates;
  static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }
};

TEST_F(Tls, ACertificateOfTheTrustedAuthorityForTheHostIsAccepted) {
  TlsEndpoint endpoint(certificates->Cert("right"), certificates->Key("right"));
  Platform::Testing::SetExtraCertificateAuthority(certificates->Authority());
  // The endpoint sends a trailing line break, which is trimmed from the returned text.
  EXPECT_EQ(CallHome::HttpPost(endpoint.Url("/req1"), "x"), "secure answer");
  EXPECT_EQ(CallHome::HttpPostForTestConn(endpoint.Url("/test")), ConnectionReturn::ConnectionOK);
  EXPECT_TRUE(TakeLabels().empty());
}

// The certificate fits the host and no extra authority is set, so the unknown signer is the only
// reason for refusal.
TEST_F(Tls, AnUnknownAuthorityIsRefused) {
  TlsEndpoint endpoint(certificates->Cert("right"), certificates->Key("right"));
  EXPECT_EQ(CallHome::HttpPost(endpoint.Url("/req1"), "x"), "CONNERROR");
  EXPECT_EQ(TakeLabels(), std::vector<std::string>{"HTTPPost Request"});
  EXPECT_EQ(CallHome::HttpPostForTestConn(endpoint.Url("/test")), ConnectionReturn::ConnectionError);
}

// Here the authority is accepted, which leaves the name as the only fault: the certificate lists a
// DNS name while the client connects to the loopback address.
TEST_F(Tls, ACertificateForAnotherHostNameIsRefused) {
  TlsEndpoint endpoint(certificates->Cert("wrong"), certificates->Key("wrong"));
  Platform::Testing::SetExtraCertificateAuthority(certificates->Authority());
  EXPECT_EQ(CallHome::HttpPost(endpoint.Url("/req1"), "x"), "CONNERROR");
  Tracker::Transmit::Cookie cookie;
  // The cookie overload reports a failed connection as an empty optional instead of the text
  // "CONNERROR".
  EXPECT_EQ(CallHome::HttpPost(endpoint.Url("/req1"), "x", cookie), std::nullopt);
  EXPECT_EQ(CallHome::HttpPostForTestConn(endpoint.Url("/test")), ConnectionReturn::ConnectionError);
}

}  // namespace
}  // namespace Quenwick::Testing
