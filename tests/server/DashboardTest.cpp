// The dashboard's sign-in and API: its parts on their own (password hashes,
// sessions, periods, JSON), then the real qwserver with --dashboard over
// loopback, spoken to with cpp-httplib as a browser would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>

#include "dashboard/DashboardQueries.h"
#include "dashboard/JsonOut.h"
#include "dashboard/PasswordHash.h"
#include "dashboard/Sessions.h"
#include "support/QwServer.h"

namespace Quenwick::ServerTesting {
namespace {

using namespace std::chrono_literals;
using Server::Sessions;
using Testing::ProgramRun;
using Testing::QwServer;
using Testing::QwServerSettings;
using Testing::RunProgram;
using Testing::TempDir;

TEST(DashboardPasswordTest, HashesAreSaltedArgon2idAndOnlyTheRightPasswordMatches) {
  const std::string first = Server::HashPassword("correct horse");
  const std::string second = Server::HashPassword("correct horse");
  EXPECT_EQ(first.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_TRUE(Server::VerifyPassword(first, "correct horse"));
  EXPECT_TRUE(Server::VerifyPassword(second, "correct horse"));
  for (const char* wrong : {"correct hors", "correct horse ", "Correct horse", ""})
    EXPECT_FALSE(Server::VerifyPassword(first, wrong)) << wrong;
  // Another scheme's hash, or none, never matches.
  EXPECT_FALSE(Server::VerifyPassword("$argon2i$v=19$m=16,t=2,p=1$c2FsdHNhbHQ$aGFzaA", "correct horse"));
  EXPECT_FALSE(Server::VerifyPassword("correct horse", "correct horse"));
  EXPECT_FALSE(Server::VerifyPassword("", ""));
}

TEST(DashboardSessionTest, SessionsEndWhenIdleAtTheirLifetimeAndAtSignOut) {
  auto now = std::chrono::steady_clock::time_point{} + 1000h;
  Sessions sessions(30min, 8h, [&] { return now; });
  const std::string token = sessions.Open("alice");
  const auto found = sessions.Find(token);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->user, "alice");
  EXPECT_EQ(found->csrfToken.size(), 64u);
  EXPECT_NE(found->csrfToken, token);
  EXPECT_FALSE(sessions.Find(token + "0").has_value());
  EXPECT_FALSE(sessions.Find("").has_value());
  // Used every 29 minutes it stays open, up to its lifetime.
  for (int i = 0; i < 16; ++i) {
    now += 29min;
    ASSERT_TRUE(sessions.Find(token).has_value()) << i;
  }
  now += 29min;  // 8 h 13 min after the sign-in
  EXPECT_FALSE(sessions.Find(token).has_value());
  const std::string idle = sessions.Open("alice");
  now += 30min;
  EXPECT_FALSE(sessions.Find(idle).has_value());
  const std::string closed = sessions.Open("alice");
  const std::string other = sessions.Open("bob");
  sessions.Close(closed);
  EXPECT_FALSE(sessions.Find(closed).has_value());
  sessions.CloseUser("bob");
  EXPECT_FALSE(sessions.Find(other).has_value());
}

TEST(DashboardQueryTest, PeriodsDefaultToThirtyDaysAndBadOnesAreRefused) {
  const std::int64_t now = 1767225600 + 3 * 86400 + 3600;  // 2026-01-04T01:00:00
  const auto fallback = Server::MakeApiQuery({{"product", "p"}}, now);
  EXPECT_EQ(fallback.from, "2025-12-06");
  EXPECT_EQ(fallback.to, "2026-01-04");
  const auto given = Server::MakeApiQuery({{"from", "2024-02-28"}, {"to", "2024-03-01"}}, now);
  EXPECT_EQ(given.from, "2024-02-28");
  EXPECT_EQ(given.to, "2024-03-01");
  const std::vector<std::map<std::string, std::string>> refused{{{"from", "2024-02-30"}},
                                                                {{"to", "2024-13-01"}},
                                                                {{"from", "2024-3-1"}},
                                                                {{"from", "2024-03-01'"}},
                                                                {{"from", "2024-03-02"}, {"to", "2024-03-01"}},
                                                                {{"from", "2000-01-01"}, {"to", "2024-03-01"}}};
  for (const auto& parameters : refused)
    EXPECT_THROW(Server::MakeApiQuery(parameters, now), std::invalid_argument) << parameters.begin()->second;
}

TEST(DashboardJsonTest, NestedMembersAndElementsAreSeparatedOnce) {
  Server::JsonOut out;
  out.Object().Key("a").Array().Int(1).Object().End().Array().End().String("x\"").End();
  out.Key("b").Object().Key("c").Null().Key("d").Bool(false).Key("e").Number("12").Key("f").Number("12%").End();
  out.End();
  EXPECT_EQ(out.Take(), R"({"a":[1,{},[],"x\""],"b":{"c":null,"d":false,"e":12,"f":"12%"}})");
}

// The real server with its dashboard; one account, "alice".
class DashboardServerTest : public testing::Test {
 protected:
  static constexpr const char* kPassword = "correct horse battery";

  void SetUp() override {
    const std::string passwordFile = folder.File("password");
    std::ofstream(passwordFile) << kPassword << "\n";
    ASSERT_EQ(Admin({"user", "add", "alice", "--password-file", passwordFile}).output, "added user alice\n");
  }

  ProgramRun Admin(const std::vector<std::string>& args) const {
    return Testing::RunAdmin(QwServerSettings{.binary = QWSERVER_BINARY, .dataFolder = folder.Path() + "/data"}, args);
  }

  void Start(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--dashboard", "127.0.0.1:0"});
    server.emplace(QwServerSettings{.binary = QWSERVER_BINARY, .dataFolder = folder.Path() + "/data", .extra = extra});
    const std::string line = server->NextOutputLine();
    const std::string prefix = extra.size() > 2 ? "dashboard on https://127.0.0.1:" : "dashboard on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    port = std::stoi(line.substr(prefix.size()));
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }

  // The session cookie ("qwdash=...") of a sign-in, or empty.
  std::string SignIn(const std::string& name, const std::string& password, int* status = nullptr) {
    const auto answer = client->Post("/signin", httplib::Params{{"name", name}, {"password", password}});
    if (!answer) return "";
    if (status != nullptr) *status = answer->status;
    const std::string cookie = answer->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  std::string CsrfOf(const std::string& cookie) {
    const auto answer = client->Get("/api/session", httplib::Headers{{"Cookie", cookie}});
    const std::string& body = answer->body;
    const auto at = body.find("\"csrf\":\"");
    return at == std::string::npos ? "" : body.substr(at + 8, 64);
  }

  TempDir folder;
  std::optional<QwServer> server;
  int port = 0;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(DashboardServerTest, AccountsAreAddedListedAndRemovedWithHashedPasswords) {
  EXPECT_EQ(Admin({"user", "add", "alice", "--password-file", folder.File("password")}).status, 1);
  // Standard input, when it is no terminal, gives the password's line.
  const ProgramRun fromInput =
      RunProgram({"/bin/sh", "-c", "printf 'second secret\\n' | \"$0\" admin --data \"$1\" user add bob",
                  QWSERVER_BINARY, folder.Path() + "/data"},
                 60s);
  EXPECT_EQ(fromInput.output, "added user bob\n");
  std::ofstream(folder.File("short")) << "short\n";
  EXPECT_EQ(Admin({"user", "add", "carol", "--password-file", folder.File("short")}).status, 2);
  EXPECT_EQ(Admin({"user", "add", "bad name", "--password-file", folder.File("password")}).status, 2);
  const std::string list = Admin({"user", "list", "--json"}).output;
  EXPECT_NE(list.find("\"user\":\"alice\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"user\":\"bob\""), std::string::npos) << list;
  EXPECT_EQ(list.find("carol"), std::string::npos) << list;
  // What is stored is a hash, never the password.
  std::ifstream database(folder.Path() + "/data/qwserver.db", std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(database.tellg()), '\0');
  database.seekg(0);
  database.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(bytes.find(kPassword), std::string::npos);
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

  Start();
  EXPECT_FALSE(SignIn("bob", "second secret").empty());
  const std::string alice = SignIn("alice", kPassword);
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(client->Get("/api/products", httplib::Headers{{"Cookie", alice}})->status, 200);
  EXPECT_EQ(Admin({"user", "remove", "alice"}).output, "removed user alice\n");
  EXPECT_EQ(Admin({"user", "remove", "alice"}).status, 1);
  // A removed account's sessions end at once.
  EXPECT_EQ(client->Get("/api/products", httplib::Headers{{"Cookie", alice}})->status, 401);
  EXPECT_TRUE(SignIn("alice", kPassword).empty());
}

TEST_F(DashboardServerTest, SignInSetsAStrictCookieAndEveryChangeNeedsTheCsrfToken) {
  Start();
  // Nothing but the sign-in page and its files without a session.
  EXPECT_EQ(client->Get("/")->status, 303);
  EXPECT_EQ(client->Get("/")->get_header_value("Location"), "/signin");
  EXPECT_EQ(client->Get("/api/overview?product=p")->status, 401);
  EXPECT_EQ(client->Post("/api/set", "product=p&key=ftflag&value=1", "application/x-www-form-urlencoded")->status, 401);
  const auto page = client->Get("/signin");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'; script-src 'self';", 0), 0u);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);

  int status = 0;
  EXPECT_TRUE(SignIn("alice", "wrong password", &status).empty());
  EXPECT_EQ(status, 303);
  EXPECT_TRUE(SignIn("mallory", kPassword).empty());
  const auto answer = client->Post("/signin", httplib::Params{{"name", "alice"}, {"password", kPassword}});
  const std::string cookie = answer->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; Path=/; HttpOnly; SameSite=Strict") << cookie;
  const std::string session = cookie.substr(0, cookie.find(';'));
  const std::string csrf = CsrfOf(session);
  ASSERT_EQ(csrf.size(), 64u);
  EXPECT_EQ(client->Get("/", httplib::Headers{{"Cookie", session}})->status, 200);

  const std::string change = "product=p&key=synctimethreshold&value=42";
  const auto post = [&](httplib::Headers headers) {
    headers.emplace("Cookie", session);
    return client->Post("/api/set", headers, change, "application/x-www-form-urlencoded")->status;
  };
  EXPECT_EQ(post({}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", std::string(64, '0')}}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", csrf.substr(1)}}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", csrf}, {"Origin", "http://elsewhere.example"}}), 403);
  EXPECT_EQ(server->AdminOutput({"settings", "p"}).find("synctimethreshold"), std::string::npos);
  EXPECT_EQ(post({{"X-CSRF-Token", csrf}}), 200);
  EXPECT_NE(server->AdminOutput({"settings", "p"}).find("synctimethreshold  42"), std::string::npos);
  // Recorded with who made it and what it did.
  const auto configuration = client->Get("/api/configuration?product=p", httplib::Headers{{"Cookie", session}});
  EXPECT_NE(configuration->body.find(R"("user":"alice","action":"set","detail":"set synctimethreshold of p to 42")"),
            std::string::npos)
      << configuration->body;

  // Signed out, the cookie opens nothing.
  EXPECT_EQ(
      client
          ->Post("/signout", httplib::Headers{{"Cookie", session}}, "csrf=" + csrf, "application/x-www-form-urlencoded")
          ->status,
      303);
  EXPECT_EQ(client->Get("/api/products", httplib::Headers{{"Cookie", session}})->status, 401);
}

TEST_F(DashboardServerTest, SignInAttemptsAreLimitedPerAddressAndName) {
  Start();
  int status = 0;
  for (int i = 0; i < 10; ++i) {
    SignIn("alice", "guess " + std::to_string(i), &status);
    ASSERT_EQ(status, 303) << i;
  }
  // The right password too, once the attempts are spent.
  EXPECT_TRUE(SignIn("alice", kPassword, &status).empty());
  EXPECT_EQ(status, 429);
  EXPECT_NE(server->LogText().find("dashboard: sign-in attempts from 127.0.0.1 for alice limited"), std::string::npos);
}

TEST_F(DashboardServerTest, OverHttpsTheCookieIsSecure) {
  const std::string cert = folder.File("cert.pem"), key = folder.File("key.pem");
  const ProgramRun made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-days", "2", "-keyout", key, "-out", cert},
                                     120s);
  ASSERT_EQ(made.status, 0) << made.output;
  Start({"--cert", cert, "--key", key});
  httplib::SSLClient secure("127.0.0.1", port);
  secure.enable_server_certificate_verification(false);
  const auto answer = secure.Post("/signin", httplib::Params{{"name", "alice"}, {"password", kPassword}});
  ASSERT_TRUE(answer);
  const std::string cookie = answer->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << cookie;
  // Plain http on the https port gets no page.
  EXPECT_FALSE(client->Get("/signin"));
}

}  // namespace
}  // namespace Quenwick::ServerTesting
