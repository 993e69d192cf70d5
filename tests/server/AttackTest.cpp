// Hostile clients against the real qwserver on loopback: slow and idle
// connections, oversized and encoded bodies, floods of refusals, replays,
// planted files. Each trial is bounded in count and time and asserts on
// outcomes; the figures it sees are recorded as test properties.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "support/PostgresCluster.h"
#include "support/ProtocolClient.h"
#include "support/QwServer.h"
#include "support/SecondUser.h"

namespace Quenwick::ServerTesting {
namespace {

using namespace std::chrono_literals;
using Testing::ProgramRun;
using Testing::QwServer;
using Testing::QwServerSettings;
using Testing::RunAdmin;
using Testing::RunProgram;
using Testing::TempDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory and quarantine multiply what a process holds.
constexpr long kMemoryBoundMiB = 1000;
#else
constexpr long kMemoryBoundMiB = 200;
#endif

QwServerSettings Settings(const std::string& data, const std::vector<std::string>& extra = {},
                          const std::string& databaseUrl = "") {
  return {.binary = QWSERVER_BINARY, .dataFolder = data, .databaseUrl = databaseUrl, .threads = 8, .extra = extra};
}

// A raw TCP connection from a chosen loopback address, for requests no
// well-behaved client would send.
class RawConnection {
 public:
  RawConnection(int port, const std::string& from = "127.0.0.1") {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawConnection() { ::close(fd); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }
  // What the server sends until it closes or `limit` passes.
  std::string Read(std::chrono::milliseconds limit) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closed = true;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }
  // The status of the answer, 0 when none came within `limit`.
  int Status(std::chrono::milliseconds limit = 20s) {
    const std::string answer = Read(limit);
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
  }
  bool connected = false;
  bool closed = false;

 private:
  int fd = -1;
};

// The server process's peak resident memory in MiB, from /proc.
long PeakMemoryMiB(const std::string& dataFolder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = Testing::ReadFileText(entry.path().string() + "/cmdline");
    if (cmdline.find(QWSERVER_BINARY) != 0 || cmdline.find(dataFolder) == std::string::npos) continue;
    std::istringstream status(Testing::ReadFileText(entry.path().string() + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    }
  }
  return -1;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds bound = 30s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

std::string Post(const std::string& path, const std::string& headers, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

class AttackTest : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& extra = {}) {
    server.reset();
    server = std::make_unique<QwServer>(Settings(Data(), extra));
  }
  std::string Data() const { return folder.Path() + "/data"; }
  std::string Report(const std::string& name) const {
    return RunAdmin(Settings(Data()), {"report", name, "--json"}).output;
  }

  TempDir folder;
  std::unique_ptr<QwServer> server;
};

// 500 connections that send half a header and then nothing (from 20
// addresses, within the per-address cap) hold no thread: a probe and a
// registration are answered meanwhile, and the deadline ends them all.
TEST_F(AttackTest, SlowConnectionsNeitherBlockProbesNorOutliveTheDeadline) {
  Start({"--request-timeout", "5"});
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 500; ++i) {
    auto connection = std::make_unique<RawConnection>(server->Port(), "127.0.0." + std::to_string(2 + i % 20));
    ASSERT_TRUE(connection->connected);
    connection->Send("POST /kt.req/req1 HTTP/1.1\r\nHost: x\r\n");
    slow.push_back(std::move(connection));
  }
  const auto before = std::chrono::steady_clock::now();
  RawConnection probe(server->Port());
  probe.Send("GET /kt.req/test HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(probe.Status(), 200);
  RecordProperty(
      "probe_ms_with_500_slow_connections",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count()));
  Installation installation(server->Port(), "prod-a");
  EXPECT_EQ(installation.Register().status, 200);
  // A trickle of one byte a second does not reset the deadline.
  for (int i = 0; i < 8 && !slow[0]->closed; ++i) {
    slow[0]->Send("X");
    slow[0]->Read(1s);
  }
  EXPECT_TRUE(slow[0]->closed) << "a trickling client kept its connection past the request deadline";
  for (auto& connection : slow) connection->Read(10s);
  long open = 0;
  for (auto& connection : slow) open += connection->closed ? 0 : 1;
  EXPECT_EQ(open, 0);
}

TEST_F(AttackTest, ConnectionsBeyondThePerAddressCapAreAnswered503) {
  Start({"--max-connections-per-address", "10"});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 10; ++i) held.push_back(std::make_unique<RawConnection>(server->Port(), "127.0.0.7"));
  RawConnection extra(server->Port(), "127.0.0.7");
  EXPECT_EQ(extra.Status(), 503);
  RawConnection other(server->Port(), "127.0.0.8");  // another address is served
  other.Send("GET /kt.req/test HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.Status(5s), 200);
}

// Bodies the server would have to buffer or inflate are refused from their
// header, and the memory stays bounded even when four are sent at once.
TEST_F(AttackTest, BodiesAreJudgedByTheirHeaderBeforeAByteIsRead) {
  Start({"--max-body", "100000"});
  std::string manyLines;
  for (int i = 0; i < 200; ++i) manyLines += "X-Line-" + std::to_string(i) + ": y\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const Case cases[] = {
      {"gzip-encoded body", Post("/kt.req/req1", form + "Content-Encoding: gzip\r\nContent-Length: 1000\r\n", ""), 415},
      {"chunked body", Post("/kt.req/req1", form + "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n"), 411},
      {"no Content-Length", Post("/kt.req/req1", form, ""), 411},
      {"body above --max-body", Post("/kt.req/req1", form + "Content-Length: 900000000\r\n", ""), 413},
      {"200 header lines", Post("/kt.req/req1", form + manyLines + "Content-Length: 0\r\n", ""), 431},
      {"a 20 KB header", Post("/kt.req/req1", "X-Big: " + std::string(20000, 'a') + "\r\n", ""), 431},
      {"unknown address", "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"probe by POST", Post("/kt.req/test", "Content-Length: 0\r\n", ""), 405},
  };
  for (const auto& c : cases) {
    RawConnection connection(server->Port());
    connection.Send(c.request);
    EXPECT_EQ(connection.Status(), c.status) << c.name;
  }
  // Form bodies up to --max-body are read whatever their size (not 8,192).
  Installation installation(server->Port(), "prod-a");
  ASSERT_EQ(installation.Register().status, 200);
  const HttpAnswer big = installation.Request("msgcheck", "0" + std::string(20000, ' '));
  EXPECT_NE(big.status, 413) << big.body;
  EXPECT_LT(PeakMemoryMiB(Data()), kMemoryBoundMiB);
}

// Gzip bombs as event logs, four at once, far above the log limit.
TEST_F(AttackTest, AnInflatingLogStopsAtItsLimitWithinBoundedMemory) {
  Start();
  std::vector<std::thread> clients;
  std::atomic<int> refused{0};
  const std::string bomb = GzipBytes(std::string(64u << 20, '\0'));  // 64 KB inflating to 64 MiB
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      Installation installation(server->Port(), "prod-a");
      if (installation.Register().status != 200) return;
      const HttpAnswer sync = installation.Request("sync", SyncPayload());
      const auto text = installation.VerifiedText(sync.body);
      if (!text) return;
      const auto answer =
          installation.Upload(text->substr(0, text->find('\n')), installation.UploadBody(bomb), sync.cookie);
      if (answer.status == 413) ++refused;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(refused.load(), 4);
  const long peak = PeakMemoryMiB(Data());
  RecordProperty("peak_memory_mib_four_bombs", static_cast<int>(peak));
  EXPECT_LT(peak, kMemoryBoundMiB);
}

// 3,000 refusals with 8 KB paths: the log gains a line per kind and minute,
// each clipped, and the counts take a row per kind.
TEST_F(AttackTest, AFloodOfRefusalsAddsBoundedBytes) {
  Start();
  const auto logSize = [&] { return std::filesystem::file_size(Data() + "/qwserver.log"); };
  const auto before = logSize();
  const std::string path = "/kt.req/" + std::string(8000, 'p') + "\x1B[31m";
  for (int i = 0; i < 3000; ++i) {
    RawConnection connection(server->Port());
    connection.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    connection.Status(5s);
  }
  const auto counted = [&] {
    const std::string report = Report("refusals");
    long sum = 0;
    for (auto at = report.find("\"count\":"); at != std::string::npos; at = report.find("\"count\":", at + 1)) {
      sum += std::stol(report.substr(at + 8));
    }
    return sum;
  };
  EXPECT_TRUE(Eventually([&] { return counted() >= 3000; })) << counted();
  const auto grown = logSize() - before;
  RecordProperty("log_bytes_for_3000_refusals", static_cast<int>(grown));
  EXPECT_LT(grown, 3 * 1024u);  // one line per minute the flood spans
  EXPECT_EQ(server->LogText().find('\x1B'), std::string::npos);
}

TEST_F(AttackTest, ReplaysAreRefusedAndAWholeLogIsNotCountedTwice) {
  Start();
  Installation installation(server->Port(), "prod-a");
  ASSERT_EQ(installation.Register().status, 200);
  const std::string form = installation.Form("sync", SyncPayload());
  const HttpAnswer first = installation.Send(form);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(installation.Send(form).status, 403);  // the same signed sync again
  // A replayed message check takes no message from the installation.
  const std::string check = installation.Form("msgcheck", "0");
  EXPECT_EQ(installation.Send(check).status, 200);
  ASSERT_EQ(RunAdmin(Settings(Data()), {"message", "prod-a", "--text", "news"}).status, 0);
  EXPECT_EQ(installation.Send(check).status, 403);
  EXPECT_EQ(installation.VerifiedText(installation.Request("msgcheck", "0").body), "1\n1:news");

  const std::string log = "2026-03-01T10:00:00 :> 5\r\n2026-03-01T10:00:01 :> s-1 :> 0 :> 0001\r\n";
  const auto url = [&](const HttpAnswer& sync) {
    const auto text = installation.VerifiedText(sync.body);
    return text ? text->substr(0, text->find('\n')) : std::string();
  };
  EXPECT_EQ(installation.Upload(url(first), installation.UploadBody(GzipBytes(log)), first.cookie).body, "accepted");
  const HttpAnswer second = installation.Request("sync", SyncPayload());
  EXPECT_EQ(installation.Upload(url(second), installation.UploadBody(GzipBytes(log)), second.cookie).body, "accepted");
  EXPECT_NE(Report("installations").find("\"syncs\":2,\"uploads\":1"), std::string::npos) << Report("installations");
}

TEST_F(AttackTest, SyncsAndRegistrationsBeyondTheirRatesAreRefused) {
  Start({"--sync-burst", "2", "--sync-interval", "3600", "--registrations-per-minute", "3"});
  Installation installation(server->Port(), "prod-a");
  ASSERT_EQ(installation.Register().status, 200);
  EXPECT_EQ(installation.Request("sync", SyncPayload()).status, 200);
  EXPECT_EQ(installation.Request("sync", SyncPayload()).status, 200);
  EXPECT_EQ(installation.Request("sync", SyncPayload()).status, 429);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Installation(server->Port(), "prod-a").Register().status, 200);
  EXPECT_EQ(Installation(server->Port(), "prod-a").Register().status, 429);
}

TEST_F(AttackTest, OnlyAllowedProductsRegisterOnceTheListIsSet) {
  Start();
  ASSERT_EQ(RunAdmin(Settings(Data()), {"products", "allow", "prod-a"}).status, 0);
  EXPECT_EQ(Installation(server->Port(), "prod-b").Register().status, 403);
  EXPECT_EQ(Installation(server->Port(), "prod-a").Register().status, 200);
  EXPECT_EQ(Report("products").find("prod-b"), std::string::npos);
  ASSERT_EQ(RunAdmin(Settings(Data()), {"products", "disallow", "prod-a"}).status, 0);
  EXPECT_EQ(Installation(server->Port(), "prod-b").Register().status, 200);
}

// Texts no database should hold as they came: refused or escaped alike on
// both engines, never a 500.
class HostileTextTest : public testing::TestWithParam<bool> {};

TEST_P(HostileTextTest, NulBytesAndBrokenUtf8AreRefusedOrShownSafely) {
  std::string url;
  if (GetParam()) {
    PostgresCluster* cluster = PostgresCluster::Instance();
    if (cluster == nullptr) GTEST_SKIP() << "PostgreSQL programs are not installed";
    url = cluster->NewDatabase();
  }
  TempDir folder;
  QwServer server(Settings(folder.Path() + "/data", {}, url));
  Installation installation(server.Port(), "prod-a");
  ASSERT_EQ(installation.Register().status, 200);
  installation.fingerprint = std::string("fp\0tail", 7);
  EXPECT_EQ(installation.Request("sync", SyncPayload()).status, 400);
  installation.fingerprint = "fp";
  const HttpAnswer sync = installation.Request("sync", SyncPayload());
  ASSERT_EQ(sync.status, 200);
  const std::string upload = "http://127.0.0.1/kt.req/upload?cid=" + installation.ClientId();
  const std::string body = installation.UploadBody(GzipBytes("x"));
  EXPECT_EQ(installation.Upload(upload, body, "QWSESSION=\xFF\xFE").status, 403);
  EXPECT_EQ(installation.Upload("http://127.0.0.1/kt.req/upload?cid=%FF%FE", body, sync.cookie).status, 400);
  const std::string log =
      "2026-03-01T10:00:00 :> 5\r\n2026-03-01T10:00:01 :> s-1 :> 0 :> 0008 :> Bad\x1B[2J :> M"
      " :> nul" +
      std::string(1, '\0') + "byte\r\n";
  const auto text = installation.VerifiedText(sync.body);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      installation.Upload(text->substr(0, text->find('\n')), installation.UploadBody(GzipBytes(log)), sync.cookie).body,
      "accepted");
  const std::string report = server.AdminOutput({"report", "exceptions"});
  EXPECT_EQ(report.find('\x1B'), std::string::npos) << report;
  EXPECT_NE(report.find("Bad\\x1B[2J"), std::string::npos) << report;
  EXPECT_NE(report.find("nul\xEF\xBF\xBD"
                        "byte"),
            std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileTextTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& engine) {
                           return engine.param ? "PostgreSQL" : "SQLite";
                         });

TEST(FileSafetyTest, TheKeyIsOwnerOnlyAndPlantedOrSharedFoldersAreRefused) {
  TempDir folder;
  const std::string data = folder.Path() + "/data";
  ::umask(0);
  { QwServer server(Settings(data)); }
  ::umask(022);
  for (const char* name : {"/serverkey.pem", "/qwserver.db", "/qwserver.log"}) {
    EXPECT_EQ(Testing::ModeOf(data + name) & 077, 0u) << name;
  }
  const auto refused = [](const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{QWSERVER_BINARY, "--data", dir, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, 60s);
  };
  // A folder that others may write to, and a log that is a planted link.
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  EXPECT_NE(refused(data).status, 0);
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  std::filesystem::remove(data + "/qwserver.log");
  ASSERT_EQ(::symlink((folder.Path() + "/elsewhere").c_str(), (data + "/qwserver.log").c_str()), 0);
  const ProgramRun linked = refused(data);
  EXPECT_NE(linked.status, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/elsewhere"));
  std::filesystem::remove(data + "/qwserver.log");
  // A password on the command line.
  const ProgramRun password = refused(data, {"--db", "postgresql://u:secret@127.0.0.1/db"});
  EXPECT_EQ(password.status, 2) << password.output;
}

// Another user of the machine watches a 0755 data folder while the server
// makes its key, and plants a folder of their own.
TEST(FileSafetyTest, AnotherUserCanNeitherReadTheKeyNorPlantAFolder) {
  const auto user = Testing::SecondUser();
  if (!user) GTEST_SKIP() << "trials as a second user need root (to make the user)";
  TempDir folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string data = folder.Path() + "/data";
  for (int start = 0; start < 5; ++start) {
    std::filesystem::remove_all(data);
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    // The watcher tries to open the key and its temporary file for a while.
    Testing::ChildProcess watcher(
        Testing::AsUser(*user, {"sh", "-c",
                                "i=0; while [ $i -lt 2000 ]; do cat '" + data + "/serverkey.pem' '" + data +
                                    "/serverkey.pem.tmp' 2>/dev/null && echo STOLEN; i=$((i+1)); done; echo done"}));
    { QwServer server(Settings(data)); }
    std::string seen;
    for (std::string line; !(line = watcher.ReadLine(60s)).empty() && line != "done";) seen += line;
    EXPECT_EQ(seen.find("STOLEN"), std::string::npos) << "start " << start;
  }
  // A data folder that belongs to the other user is not used.
  const std::string theirs = folder.Path() + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), user->uid, user->gid), 0);
  const ProgramRun run = RunProgram({QWSERVER_BINARY, "--data", theirs, "--listen", "127.0.0.1:0"}, 60s);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("another user"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace Quenwick::ServerTesting
