// Drives the real qwserver over loopback with the tests' own protocol client,
// once with SQLite and once with a throw-away PostgreSQL cluster.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "support/PostgresCluster.h"
#include "support/ProtocolClient.h"
#include "support/QwServer.h"

namespace Quenwick::ServerTesting {
namespace {

using namespace std::chrono_literals;
using Testing::ProgramRun;
using Testing::QwServer;
using Testing::QwServerSettings;
using Testing::RunAdmin;
using Testing::RunProgram;
using Testing::TempDir;

// The parameter of ProtocolTest: it decides in SetUp whether the server gets the address of a
// fresh PostgreSQL database or an empty one.
enum class Engine { SQLite, PostgreSQL };

// A server on a free loopback port; `databaseUrl` empty for SQLite.
QwServerSettings ServerSettings(const std::string& dataFolder, const std::string& databaseUrl,
                                const std::vector<std::string>& extra = {}) {
  // The server and the admin commands are both given settings built here from the same folder and
  // database, which is how an admin command sees what the server stored.
  return {
      .binary = QWSERVER_BINARY, .dataFolder = dataFolder, .databaseUrl = databaseUrl, .threads = 8, .extra = extra};
}

// Lines of `text` that contain `needle`.
int CountLines(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  int count = 0;
  // A line counts once however often it holds the needle, so the result is a number of log entries
  // and not of matches.
  for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos ? 1 : 0;
  return count;
}

// Polls `condition` for up to a generous bound (the refusal counts reach the
// database about once a second).
bool Eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last try after the deadline, for a condition that came true during the final sleep. The
  // condition may run many times, so it must be repeatable without side effects that matter.
  return condition();
}

// Splits at newlines and keeps the piece after the last one: "a\n" gives "a" and "", and an empty
// text gives one empty line. The result is therefore never empty, which lets the tests take [0]
// and back() without a check, and a stray newline at the end of an answer shows up as an extra
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Log number 5 with seven event lines, four on the first day and three on the second. Many
// expected counts below follow from it: Menu|Open twice, once on each day, and one each of Export,
// session start and exception. A line added or removed here changes the totals, the batches and
// the retention messages that the tests look for.
const std::string kLog =
    "2026-03-01T10:00:00 :> 5\r\n"
    "2026-03-01T10:00:01 :> s-1 :> 0 :> 0001\r\n"
    "2026-03-01T10:00:02 :> s-1 :> 1 :> 0012 :> s-1 \r\n"
    "2026-03-01T10:00:05 :> s-1 :> 4 :> 0010 :> Menu|Open \r\n"
    "2026-03-01T10:00:06 :> s-1 :> 5 :> 0014 :> Export :> 2.5 \r\n"
    "2026-03-02T09:00:00 :> s-1 :> 9 :> 0010 :> Menu|Open \r\n"
    // Backslashes and a tab, which PostgreSQL's COPY would read as escapes.
    "2026-03-02T09:00:07 :> s-1 :> 16 :> 0008 :> IOError :> Save :> disk full: C:\\N\\x\tnow\r\n"
    "2026-03-02T09:00:08 :> s-1 :> 17 :> 0013\r\n";

// Gives each test a data folder and a running server of its own, plus a database of its own on
// PostgreSQL, so that counts in reports start from nothing.
class ProtocolTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::PostgreSQL) {
      PostgresCluster* cluster = PostgresCluster::Instance();
      // GTEST_SKIP returns from SetUp, so no server is started, and gtest then leaves out the test
      // body, which would use the null `server`.
      if (cluster == nullptr) GTEST_SKIP() << "PostgreSQL programs are not installed (./run setup installs them)";
      databaseUrl = cluster->NewDatabase();
    }
    Start();
  }

  // Starts a server, or replaces the running one, on the current data folder and database; what
  // the earlier one stored is still there. Installations created before the call were given the
  // old server's port, so tests register new ones afterwards.
  void Start(const std::vector<std::string>& extra = {}) {
    // The old server has to go first. The assignment alone would build the new one before
    // destroying the old, and two servers would share one data folder for a while.
    server.reset();
    server = std::make_unique<QwServer>(ServerSettings(Data(), databaseUrl, extra));
  }

  // Built from dataName on each call, so a test can move to a fresh folder by changing the name
  // before Start.
  std::string Data() const { return folder.Path() + "/" + dataName; }
  std::string ServerLog() const { return server->LogText(); }

  // Runs an admin command as a process of its own against the server's data, and fails the test
  // unless it exits with 0. Tests that expect a refusal call RunAdmin directly instead.
  ProgramRun Admin(const std::vector<std::string>& args) const {
    ProgramRun result = RunAdmin(ServerSettings(Data(), databaseUrl), args);
    EXPECT_EQ(result.status, 0) << result.output;
    return result;
  }
  // Tests read event counts through this right after an accepted upload, without polling. They
  // rely on such a report waiting until the queued uploads are parsed.
  std::string Report(const std::string& name) const { return Admin({"report", name, "--json"}).output; }

  // Checks with EXPECT, since an ASSERT cannot be used in a function that returns a value. The
  // pointer is valid even when the registration failed.
  std::unique_ptr<Installation> Registered(const std::string& product = "prod-a") const {
    auto installation = std::make_unique<Installation>(server->Port(), product);
    const HttpAnswer answer = installation->Register();
    EXPECT_EQ(answer.status, 200) << answer.body;
    return installation;
  }

  // A sync whose answer verifies; gives its text without the signature line.
  std::string Sync(const Installation& installation, const std::string& payload, std::string* cookie = nullptr) const {
    const HttpAnswer answer = installation.Request("sync", payload);
    EXPECT_EQ(answer.status, 200) << answer.body;
    if (cookie != nullptr) *cookie = answer.cookie;
    const auto text = installation.VerifiedText(answer.body);
    EXPECT_TRUE(text.has_value()) << answer.body;
    // An answer that does not verify gives an empty text and a failed test. The callers'
    // Lines(...)[0] still exists then, as Lines gives at least one piece.
    return text.value_or("");
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // server is gone before its data folder is.
  TempDir folder;
  std::string dataName = "data";
  std::string databaseUrl;
  std::unique_ptr<QwServer> server;
};

TEST_P(ProtocolTest, RegistrationAssignsAnIdAndHandsOutTheKeyAndSettings) {
  Admin({"set", "prod-a", "synctimethreshold", "30"});
  // The name is set in capitals and comes back as ftwhitelist below: setting names are stored or
  // sent in lower case.
  Admin({"set", "prod-a", "FTWHITELIST", "Menu|Open;Export"});
  Installation installation(server->Port(), "prod-a");
  const HttpAnswer answer = installation.Register();
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto lines = Lines(answer.body);
  EXPECT_EQ(lines.back(), "OK");
  auto settings = installation.RegistrationSettings();
  EXPECT_EQ(settings["synctimethreshold"], "30");
  EXPECT_EQ(settings["ftwhitelist"], "Menu|Open;Export");
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(settings["clientid"].size(), 36u);
  EXPECT_EQ(settings["serverkey"] + "\n", Admin({"serverkey"}).output);

  // A second installation gets another id; both are stored with their payloads.
  const auto other = Registered();
  EXPECT_NE(other->ClientId(), installation.ClientId());
  const std::string report = Report("installations");
  EXPECT_NE(report.find(installation.ClientId()), std::string::npos);
  EXPECT_NE(report.find("\"version\":\"1.5\""), std::string::npos);
  EXPECT_NE(report.find("Linux 6.1 (Bürö)"), std::string::npos);
  const std::string sysinfo = Report("sysinfo");
  // Both installations sent the same system information, so they fall into one row with a count of
  // 2 and not into two rows.
  EXPECT_NE(sysinfo.find("{\"category\":\"architecture\",\"value\":\"9 (x64)\",\"installations\":2"), std::string::npos)
      << sysinfo;
  EXPECT_NE(sysinfo.find("{\"category\":\"OS word length\",\"value\":\"64\""), std::string::npos) << sysinfo;
}

TEST_P(ProtocolTest, SyncThenUploadStoresTheLogOnce) {
  Admin({"set", "prod-a", "filesizethreshold", "2048"});
  const auto installation = Registered();
  std::string cookie;
  const std::string text = Sync(*installation, SyncPayload(5, 1, "Menu|Open;Export"), &cookie);
  const auto lines = Lines(text);
  // The answer to a sync is read by position: the upload address, an empty line, the ****CONFIG
  // heading, then one name:value line for each setting.
  const std::string url = lines[0];
  EXPECT_EQ(url,
            "http://127.0.0.1:" + std::to_string(server->Port()) + "/kt.req/upload?cid=" + installation->ClientId());
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "****CONFIG");
  EXPECT_EQ(lines[3], "filesizethreshold:2048");
  EXPECT_EQ(lines.size(), 4u);  // no reach-out queued
  ASSERT_FALSE(cookie.empty());

  const std::string gzip = GzipBytes(kLog);
  // The body carries a signature over these gzip bytes next to the bytes themselves, so it cannot
  // be put together from another log afterwards.
  const std::string body = installation->UploadBody(gzip);
  const HttpAnswer upload = installation->Upload(url, body, cookie);
  EXPECT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(upload.body, "accepted");
  // A second upload with the same cookie would store the log twice.
  EXPECT_EQ(installation->Upload(url, body, cookie).status, 403);

  const std::string events = Report("events");
  // The two Menu|Open lines lie on different days. One row with count 2 and both days as its
  // bounds shows that the report adds up over days.
  EXPECT_NE(events.find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":2,\"installations\":1,"
                        "\"first day\":\"2026-03-01\",\"last day\":\"2026-03-02\"}"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("{\"event\":\"Export\",\"code\":\"0014\",\"count\":1"), std::string::npos) << events;
  EXPECT_NE(events.find("{\"event\":\"Session Start\",\"code\":\"0012\",\"count\":1"), std::string::npos) << events;
  const std::string daily = Report("events-daily");
  EXPECT_NE(daily.find("{\"day\":\"2026-03-02\",\"lines\":3,\"custom events\":1,\"exceptions\":1"), std::string::npos)
      << daily;
  // Escapes are doubled twice here. The log holds C:\N\x, a tab and now; JSON writes each
  // backslash as two and the tab as \t, and the C++ literal doubles every one of those backslashes
  // again.
  EXPECT_NE(
      Report("exceptions")
          .find("{\"class\":\"IOError\",\"method\":\"Save\",\"message\":\"disk full: C:\\\\N\\\\x\\tnow\",\"count\":1"),
      std::string::npos);
  const std::string features = Report("features");
  EXPECT_NE(features.find("\"feature\":\"Menu|Open\",\"installations\":1"), std::string::npos) << features;
  EXPECT_NE(features.find("\"feature\":\"Export\""), std::string::npos) << features;
  // Sessions and run time come from the sync whose log was uploaded.
  const std::string perDay = Report("daily");
  // The log has a single session start, so the 2 sessions and 5 minutes cannot have been counted
  // from its lines.
  EXPECT_NE(perDay.find("\"new installations\":1,\"active installations\":1,\"syncs\":1,\"uploads\":1,\"sessions\":2,"
                        "\"run time (min)\":5"),
            std::string::npos)
      << perDay;
  // The tables are aligned: every line of the text form is as wide as its rule.
  const std::string table = Admin({"report", "events"}).output;
  const auto tableLines = Lines(table);
  // An ASSERT, because the lines below are indexed. The second line is the rule under the headings
  // and may hold only dashes and blanks.
  ASSERT_GE(tableLines.size(), 3u);
  EXPECT_EQ(tableLines[0].substr(0, 5), "event");
  EXPECT_EQ(tableLines[1].find_first_not_of("- "), std::string::npos);
}

// A client that gave up waiting for a long upload's answer sends the same log
// again at its next sync, grown meanwhile: each line is stored once. A log with
// the same number but another header time is another log.
TEST_P(ProtocolTest, ALogSentAgainGrownStoresOnlyItsNewLines) {
  const auto installation = Registered();
  // Syncs before every upload, because a cookie is good for one accepted upload only.
  const auto upload = [&](const std::string& log) {
    std::string cookie;
    const std::string url = Lines(Sync(*installation, SyncPayload(), &cookie))[0];
    return installation->Upload(url, installation->UploadBody(GzipBytes(log)), cookie).status;
  };
  // The header and the first three event lines, with one Menu|Open among them. The full log then
  // brings four new lines. Storing the repeated ones again would make Menu|Open 3 instead of 2.
  const std::string firstLines = kLog.substr(0, kLog.find("2026-03-01T10:00:06"));
  std::string otherLog = kLog;
  // Replaces the header up to its carriage return. The sequence number stays 5 and only the time
  // differs, so the header time alone has to tell the two logs apart.
  otherLog.replace(0, otherLog.find('\r'), "2026-03-03T08:00:00 :> 5");
  EXPECT_EQ(upload(firstLines), 200);
  EXPECT_EQ(upload(kLog), 200);
  const std::string once = Report("events");
  EXPECT_NE(once.find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":2,"), std::string::npos) << once;
  EXPECT_NE(once.find("{\"event\":\"Session Start\",\"code\":\"0012\",\"count\":1,"), std::string::npos) << once;
  EXPECT_EQ(CountLines(ServerLog(), "event lines of log 5 were stored by an earlier upload and were skipped"), 1);

  EXPECT_EQ(upload(otherLog), 200);
  const std::string twice = Report("events");
  // Nothing of the other log may be skipped: its two Menu|Open lines come on top of the two
  // already stored.
  EXPECT_NE(twice.find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":4,"), std::string::npos) << twice;
  EXPECT_NE(twice.find("{\"event\":\"Session Start\",\"code\":\"0012\",\"count\":2,"), std::string::npos) << twice;
}

// "accepted" lets the client drop its log, so the log must outlive a server
// killed before it parsed the upload, or while it did: the next server parses
// it, and every line is stored once.
TEST_P(ProtocolTest, AnUploadAcceptedByAKilledServerIsStoredOnceAfterTheRestart) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* stallAfterBatches;  // the fault: a worker that hangs mid-parse
  };
  // With no workers the upload is still untouched when the server dies. With batches of two lines
  // and a stall after the first, the server dies with two of the seven lines stored, which is
  // where a simple retry would store them twice.
  const Case cases[] = {{"killed before parsing", {"--ingest-workers", "0"}, nullptr},
                        {"killed after the first batch", {"--ingest-batch", "2"}, "1"}};
  // Without waiting for the queue to empty, as the reports in Report() do.
  const auto events = [&] {
    // Calls the program directly, because a report that waits for the queue would never return
    // while the worker hangs or no worker exists.
    std::vector<std::string> argv{QWSERVER_BINARY, "admin", "--data", Data()};
    if (!databaseUrl.empty()) argv.insert(argv.end(), {"--db", databaseUrl});
    argv.insert(argv.end(), {"report", "events", "--json"});
    return RunProgram(argv, 60s).output;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder and a database of its own; otherwise the second would find the first
    // one's lines and counts.
    dataName = c.name;
    if (!databaseUrl.empty()) databaseUrl = PostgresCluster::Instance()->NewDatabase();
    std::vector<std::string> options = c.options;
    // An upload held by a dead worker can be taken over only when its lease runs out. One second
    // keeps the restart short.
    options.insert(options.end(), {"--ingest-lease", "1"});
    // The child process takes over the environment when it starts, so the variable is set just for
    // this Start and removed right after. Left in place, it would make the restarted server stall
    // as well.
    if (c.stallAfterBatches != nullptr) setenv("QWSERVER_TEST_STALL_AFTER_BATCHES", c.stallAfterBatches, 1);
    Start(options);
    unsetenv("QWSERVER_TEST_STALL_AFTER_BATCHES");
    const auto installation = Registered();
    std::string cookie;
    const std::string url = Lines(Sync(*installation, SyncPayload(5, 1), &cookie))[0];
    ASSERT_EQ(installation->Upload(url, installation->UploadBody(GzipBytes(kLog)), cookie).body, "accepted");
    if (c.stallAfterBatches != nullptr) {
      // The kill must come after the first batch was written, or this case would be the same as
      // the one above. The first count in the report is the sign of that.
      EXPECT_TRUE(Eventually([&] { return events().find("\"count\":") != std::string::npos; })) << events();
    }
    server->Kill();
    // The queue is read while no server runs: the accepted upload has to be in the database and
    // not only in the memory of the killed process.
    EXPECT_NE(Admin({"report", "upload-queue", "--json"}).output.find(installation->ClientId()), std::string::npos);

    // The case's own options are left out, so this server has working workers and its usual batch
    // size.
    Start({"--ingest-lease", "1"});
    const std::string stored = Report("events-daily");
    // The 4 lines of this day include the two that the stalled worker had stored already. Parsing
    // the log from its start once more would show 6.
    EXPECT_NE(stored.find("{\"day\":\"2026-03-01\",\"lines\":4,\"custom events\":2,\"exceptions\":0,"
                          "\"session starts\":1"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find("{\"day\":\"2026-03-02\",\"lines\":3,\"custom events\":1,\"exceptions\":1"),
              std::string::npos)
        << stored;
    EXPECT_NE(Report("daily").find("\"syncs\":1,\"uploads\":1,\"sessions\":2,\"run time (min)\":5"), std::string::npos)
        << Report("daily");
    EXPECT_EQ(Report("upload-queue"), "{\"report\":\"upload-queue\",\"rows\":[]}\n");
    if (c.stallAfterBatches != nullptr) {
      // The number 2 is the one batch of --ingest-batch 2. It proves that the worker went on from
      // there and did not delete the lines and begin anew.
      EXPECT_EQ(CountLines(ServerLog(), "resumed after 2 event lines that an earlier worker stored"), 1);
    }
  }
}

// The reports read daily counts kept at ingest: removing the raw lines of old
// days changes none of them. The test log's days are long past.
TEST_P(ProtocolTest, RetentionRemovesOldLinesAndTheReportsKeepTheirCounts) {
  Start({"--retain-days", "30"});
  Admin({"set", "prod-a", "FTWHITELIST", "Menu|Open;Export"});
  const auto installation = Registered();
  std::string cookie;
  const std::string url = Lines(Sync(*installation, SyncPayload(5, 1, "Menu|Open;Export"), &cookie))[0];
  ASSERT_EQ(installation->Upload(url, installation->UploadBody(GzipBytes(kLog)), cookie).body, "accepted");
  // The reports below prove something only once the raw lines are gone, so the test waits for the
  // removal. 7 is every event line of the log.
  EXPECT_TRUE(Eventually([&] {
    return CountLines(ServerLog(), "retention: removed 7 event lines of days before") == 1;
  })) << ServerLog();
  const std::string events = Report("events");
  EXPECT_NE(events.find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":2,\"installations\":1,"
                        "\"first day\":\"2026-03-01\",\"last day\":\"2026-03-02\"}"),
            std::string::npos)
      << events;
  EXPECT_NE(Report("events-daily")
                .find("{\"day\":\"2026-03-02\",\"lines\":3,\"custom events\":1,\"exceptions\":1,"
                      "\"session starts\":0,\"installations\":1}"),
            std::string::npos)
      << Report("events-daily");
  EXPECT_NE(Report("exceptions").find("\"count\":1,\"installations\":1,\"last seen\":\"2026-03-02T09:00:07\""),
            std::string::npos)
      << Report("exceptions");
  EXPECT_NE(Report("features").find("\"feature\":\"Menu|Open\",\"installations\":1,"), std::string::npos);
  EXPECT_NE(Report("features").find("\"events tracked\":2"), std::string::npos) << Report("features");
  // A second installation's lines add to the same days' counts.
  const auto second = Registered();
  const std::string secondUrl = Lines(Sync(*second, SyncPayload(5, 1), &cookie))[0];
  ASSERT_EQ(second->Upload(secondUrl, second->UploadBody(GzipBytes(kLog)), cookie).body, "accepted");
  // The log now has one such line for each upload, so the second removal brings the count to 2.
  EXPECT_TRUE(
      Eventually([&] { return CountLines(ServerLog(), "retention: removed 7 event lines of days before") == 2; }));
  // The first installation's raw lines were removed before these arrived. 4 can only be the kept 2
  // plus the new 2, and a count rebuilt from raw lines would have lost the first part.
  EXPECT_NE(Report("events").find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":4,\"installations\":2,"),
            std::string::npos)
      << Report("events");
}

TEST_P(ProtocolTest, AnUploadNeedsTheCookieOfThisInstallationsLatestSync) {
  const auto mine = Registered();
  const auto theirs = Registered();
  std::string myCookie, theirCookie;
  const std::string url = Lines(Sync(*mine, SyncPayload(), &myCookie))[0];
  const std::string theirUrl = Lines(Sync(*theirs, SyncPayload(), &theirCookie))[0];
  // One body serves all attempts below. A refused attempt must not use up the newer cookie's
  // single upload, or the good one at the end would fail.
  const std::string body = mine->UploadBody(GzipBytes(kLog));
  EXPECT_EQ(mine->Upload(url, body, theirCookie).status, 403);         // cookie of another installation
  EXPECT_EQ(theirs->Upload(theirUrl, body, theirCookie).status, 403);  // signed with another key
  // A missing cookie is answered 401, one that is present but does not fit 403.
  EXPECT_EQ(mine->Upload(url, body, "").status, 401);
  EXPECT_EQ(mine->Upload(url, body, "QWSESSION=0123").status, 403);
  std::string newerCookie;
  Sync(*mine, SyncPayload(), &newerCookie);
  EXPECT_EQ(mine->Upload(url, body, myCookie).status, 403);  // superseded by the newer sync
  EXPECT_EQ(mine->Upload(url, body, newerCookie).status, 200);
  // The four are the foreign cookie, the foreign signature, the made-up cookie and the superseded
  // one. The missing cookie is a 401 and not among them.
  EXPECT_EQ(CountLines(ServerLog(), "refused 403 POST /kt.req/upload"), 4);
  EXPECT_NE(ServerLog().find("session cookie belongs to another installation"), std::string::npos);
}

TEST_P(ProtocolTest, FaultyUploadsChangeNothing) {
  // The limit applies to the inflated log: the 200000 letters below compress to far less than
  // 100000 bytes and must still be refused with 413.
  Start({"--max-log", "100000"});
  const auto installation = Registered();
  std::string cookie;
  const std::string url = Lines(Sync(*installation, SyncPayload(), &cookie))[0];
  const std::string gzip = GzipBytes(kLog);
  // For the bodies written out by hand below, where a part is missing or is no Base64, which
  // UploadBody would not produce.
  const std::string boundary = "----------ThIs_Is_tHe_bouNdaRY_$";
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"truncated gzip", installation->UploadBody(gzip.substr(0, gzip.size() - 9)), 400},
      {"bogus gzip", installation->UploadBody("this is not gzip at all"), 400},
      {"gzip above the log limit", installation->UploadBody(GzipBytes(std::string(200000, 'x'))), 413},
      {"auth over other bytes",
       [&] {
         // Signs a small gzip and then puts the real log in its place. The new bytes are a
         // perfectly good log, so the signature is the only thing that can refuse them. The search
         // works because compressing the same text again gives the same bytes.
         std::string body = installation->UploadBody(GzipBytes("x"));
         return body.replace(body.find(GzipBytes("x")), GzipBytes("x").size(), gzip);
       }(),
       403},
      {"auth not Base64",
       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"auth\"\r\n\r\n#$%\r\n--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"logdata\"; filename=\"qwlog.txt\"\r\n\r\n" + gzip + "\r\n--" +
           boundary + "--\r\n",
       400},
      {"no logdata part",
       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"auth\"\r\n\r\nAAAA\r\n--" + boundary + "--\r\n",
       400},
      {"log header not a log", installation->UploadBody(GzipBytes("hello\r\n")), 400},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = installation->Upload(url, c.body, cookie);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
  }
  // One log line for each refusal and no more: every case here is refused for a reason of its own.
  EXPECT_EQ(CountLines(ServerLog(), "refused"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(Report("events"), "{\"report\":\"events\",\"rows\":[]}\n");
  // Nothing claimed the cookie: the good upload still goes through, once.
  EXPECT_EQ(installation->Upload(url, installation->UploadBody(gzip), cookie).status, 200);

  // A log longer than what the answer waits to read, broken further on: it was
  // accepted, so it is dropped with a log line and stores nothing.
  std::string longLog = kLog;
  // Stops just past 60000 bytes, which stays below --max-log. The later damage, and not the size,
  // is then what makes this log fail.
  for (int i = 0; longLog.size() < 60000; ++i) {
    longLog += "2026-03-03T10:00:00 :> s-2 :> " + std::to_string(i) + " :> 0014 :> Later" + std::to_string(i) + "\r\n";
  }
  std::string longGzip = GzipBytes(longLog);
  // Flips bits three quarters into the compressed data. The beginning still reads well, so the
  // upload is answered before the fault is met.
  longGzip[longGzip.size() * 3 / 4] ^= 0x5a;
  const std::string nextUrl = Lines(Sync(*installation, SyncPayload(6), &cookie))[0];
  EXPECT_EQ(installation->Upload(nextUrl, installation->UploadBody(longGzip), cookie).body, "accepted");
  EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "was accepted but could not be read") == 1; }));
  // The days of the added lines must not appear even though many of them came before the damaged
  // spot.
  EXPECT_EQ(Report("events-daily").find("2026-03-03"), std::string::npos);
}

TEST_P(ProtocolTest, FaultyRequestsAreRefusedLoggedAndWriteNothing) {
  Start({"--max-body", "20000"});
  const auto installation = Registered();
  // Signed once for a good request. Each case below changes or drops fields of this copy without
  // signing again, so one fault at a time is put into an otherwise valid request.
  auto fields = installation->FormFields("sync", SyncPayload());
  // Builds a form from the signed fields with some values replaced and some fields left out. It
  // works on a copy, so the cases do not influence each other, and `form({})` is the good request
  // itself.
  const auto form = [&](std::map<std::string, std::string> changes, const std::vector<std::string>& drop = {}) {
    auto f = fields;
    for (auto& [k, v] : changes) f[k] = v;
    std::vector<std::pair<std::string, std::string>> ordered;
    // The fixed list sets the order of the fields in the body, which the map would otherwise sort
    // by name.
    for (const char* name :
         {"rtype", "productid", "clientid", "timestamp", "fingerprint", "sdkversion", "reqdata", "mcode", "pencode"}) {
      if (std::find(drop.begin(), drop.end(), name) == drop.end()) ordered.emplace_back(name, f[name]);
    }
    return Installation::Encode(ordered);
  };
  // A second registered client of the same product. Its mcode and pencode are valid for its own
  // request, so they pass the checks of form and can fail only those of content.
  Installation other(server->Port(), "prod-a");
  other.Register();
  const auto otherFields = other.FormFields("sync", SyncPayload());
  // The same for a registration, which has no mcode or pencode. Only its public key is varied.
  const auto registration = [](const std::string& publicKey, const std::vector<std::string>& drop = {}) {
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"rtype", "newreg"},
                                                          {"productid", "prod-a"},
                                                          {"pubkey", publicKey},
                                                          {"timestamp", "1"},
                                                          {"fingerprint", ""},
                                                          {"sdkversion", "1"},
                                                          {"reqdata", RegistrationPayload()}}) {
      if (std::find(drop.begin(), drop.end(), name) == drop.end()) ordered.emplace_back(name, value);
    }
    return Installation::Encode(ordered);
  };
  // The reason names the check that refused it: the checks run in this order,
  // and the first that fails is the one a client's operator reads. Every
  // pencode failure is answered alike; only the log tells them apart.
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string reason;
    std::string logged = {};  // the log's reason, when it is not the answer's
  };
  const std::string pencode = "pencode refused";
  // Some cases carry two faults to pin the order of the checks: a bad mcode with an unknown client
  // id must be answered for the id, and an unknown request type without a client id for the type.
  // Of the two bad pencode texts, 172 characters pass the length check and fail as Base64, while
  // 100 characters already fail the length check.
  const Case cases[] = {
      {"bad percent escape", form({}) + "&x=%G1", 400, "bad percent escape in form data"},
      {"field given twice", form({}) + "&rtype=sync", 400, "form field given twice"},
      {"missing request type", form({}, {"rtype"}), 400, "request lacks the field 'rtype'"},
      {"empty product id", form({{"productid", ""}}), 400, "product id is empty or longer than 200 bytes"},
      {"missing timestamp", form({}, {"timestamp"}), 400, "request lacks the field 'timestamp'"},
      {"unknown request type without a client id", form({{"rtype", "steal"}}, {"clientid"}), 400,
       "unknown request type"},
      {"missing client id", form({}, {"clientid"}), 400, "request lacks the field 'clientid'"},
      {"missing mcode", form({}, {"mcode"}), 401, "request lacks the field 'mcode'"},
      {"missing pencode", form({}, {"pencode"}), 401, "request lacks the field 'pencode'"},
      {"unknown client id with a bad mcode",
       form({{"clientid", "00000000-0000-4000-8000-000000000000"}, {"mcode", "!!!!"}}), 403, "unknown client id"},
      {"product of another installation", form({{"productid", "prod-b"}}), 403, "client id belongs to another product"},
      {"mcode not Base64", form({{"mcode", "!!!!"}}), 400, "mcode is not Base64"},
      {"mcode of another key", form({{"mcode", otherFields.at("mcode")}}), 403, "mcode signature does not verify"},
      {"reqdata changed after signing", form({{"reqdata", SyncPayload(6)}}), 403, "mcode signature does not verify"},
      {"pencode of another request", form({{"pencode", otherFields.at("pencode")}}), 403, pencode,
       "pencode refused: hash does not match the request"},
      {"pencode not Base64", form({{"pencode", std::string(172, '*')}}), 403, pencode,
       "pencode refused: a block is not Base64 of one cipher block"},
      {"pencode cut short", form({{"pencode", fields.at("pencode").substr(0, 100)}}), 403, pencode,
       "pencode refused: not a whole number of cipher blocks"},
      {"body above the limit", form({{"reqdata", std::string(30000, 'a')}}), 413, "request body above the size limit"},
      {"bad registration key", registration("AAAA"), 400, "registration public key refused: "},
      {"registration without a key", registration("AAAA", {"pubkey"}), 400, "request lacks the field 'pubkey'"},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = installation->Send(c.body);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    // `rfind` at position 0 tests for a prefix, so an answer may go on after the reason, as the
    // one about the public key does.
    EXPECT_EQ(answer.body.rfind("error: " + c.reason, 0), 0u) << c.name << ": " << answer.body;
    if (c.reason == pencode) {
      // Here the whole answer is compared and not just its start, so that no detail of the failed
      // check can follow.
      EXPECT_EQ(answer.body, "error: pencode refused\n") << c.name;
    }
  }
  // A well-signed sync whose payload is broken: refused before any write.
  const std::string broken = "*CONFIG#0\n****CONFIG\nLOGSEQ:1";
  EXPECT_EQ(installation->Request("sync", broken).status, 400);

  // One line per kind of refusal (repeats within a minute are counted, not logged).
  const std::string log = ServerLog();
  for (const auto& c : cases) {
    EXPECT_GE(CountLines(log, c.logged.empty() ? c.reason : c.logged), 1) << c.name;
  }
  // The one extra line is for the broken payload. Repeats of a reason may make the number smaller,
  // never larger.
  EXPECT_LE(CountLines(log, "refused"), static_cast<int>(std::size(cases)) + 1);
  EXPECT_TRUE(Eventually([&] { return Report("refusals").find("\"status\":413,\"count\":1") != std::string::npos; }));
  // Refusals are counted by reason and not just by status. The 2 are the two requests whose mcode
  // signature does not verify; all the 403 answers together would be 7.
  EXPECT_TRUE(Eventually([&] { return Report("refusals").find("\"status\":403,\"count\":2,") != std::string::npos; }))
      << Report("refusals");
  // No sync was stored, and the server still serves a good one.
  EXPECT_NE(Report("installations").find("\"syncs\":0"), std::string::npos);
  EXPECT_FALSE(Sync(*installation, SyncPayload()).empty());
  EXPECT_NE(Report("installations").find("\"syncs\":1"), std::string::npos);
}

TEST_P(ProtocolTest, InstructionsAndOneShotSettingsReachTheNextSyncOnly) {
  const auto installation = Registered();
  Admin({"instruct", installation->ClientId(), "PURGELOG"});
  std::string cookie;
  auto lines = Lines(Sync(*installation, SyncPayload(5), &cookie));
  // An instruction takes the place of the upload address in the first line, so this answer names
  // no address at all.
  EXPECT_EQ(lines[0], "PURGELOG");
  // The client restarts its log only when told the next sequence number.
  EXPECT_EQ(lines[3], "logseq:6");
  // Written by hand, since the answer gave none. A client that uploads regardless is refused
  // although its cookie is real.
  const std::string url = "http://127.0.0.1/kt.req/upload?cid=" + installation->ClientId();
  EXPECT_EQ(installation->Upload(url, installation->UploadBody(GzipBytes(kLog)), cookie).status,
            403);                                                                   // that sync asked for no upload
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload()))[0].rfind("http://", 0), 0u);  // consumed

  Admin({"instruct", installation->ClientId(), "FLUSHALL"});
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload()))[0], "FLUSHALL");

  // The three are set in another order than they come back: the answer sorts the settings by name.
  // `logseq` and `mute` go out to an installation once, while `ftflag` is sent with every sync.
  Admin({"set", "prod-a", "logseq", "42"});
  Admin({"set", "prod-a", "mute", "10"});
  Admin({"set", "prod-a", "ftflag", "1"});
  lines = Lines(Sync(*installation, SyncPayload()));
  // Skips the upload address and the empty line, so that the comparison covers the whole rest of
  // the answer and would also notice an extra setting.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"****CONFIG", "ftflag:1", "logseq:42", "mute:10"}));
  lines = Lines(Sync(*installation, SyncPayload()));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"****CONFIG", "ftflag:1"}));
  Admin({"set", "prod-a", "logseq", "43"});  // a change reaches everyone again
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload())).back(), "logseq:43");
}

TEST_P(ProtocolTest, ReachOutGoesOnceToAnInstallationThatCanShowIt) {
  const auto installation = Registered();
  Admin({"reachout", "prod-a", "--size", "800x60%", "--position", "5", "--url", "https://example.invalid/news"});
  // Three lines are the address, the empty line and the ****CONFIG heading, as no settings exist.
  // Holding the reach-out back here must not use it up, since the next sync still has to receive
  // it.
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload(5, 0))).size(), 3u);  // window open: SendReachOut:0
  auto lines = Lines(Sync(*installation, SyncPayload(5, 1)));
  // The three lines of a plain answer, then an empty line, the ****REACHOUT heading and the
  // reach-out itself.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "****REACHOUT");
  EXPECT_EQ(lines[5], "2|800x60%|5|https://example.invalid/news");
  // Handed out once, it does not come again to this installation.
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload(5, 1))).size(), 3u);
  // Another installation still gets it.
  const auto second = Registered();
  EXPECT_EQ(Lines(Sync(*second, SyncPayload(5, 1))).back(), "2|800x60%|5|https://example.invalid/news");
}

TEST_P(ProtocolTest, VersionCheckComparesWithTheLatestVersion) {
  const auto installation = Registered();
  const auto check = [&](const std::string& installed) {
    const HttpAnswer answer = installation->Request(
        "vercheck", "PRODVERSION:" + installed + "\nPRODBUILDNUM:1\nPRODEDITION:Pro\nPRODUCTLANGUAGE:en\n");
    EXPECT_EQ(answer.status, 200) << answer.body;
    // An answer that does not verify becomes the word "unsigned", which equals none of the
    // expected texts.
    return installation->VerifiedText(answer.body).value_or("unsigned");
  };
  // No latest version has been entered for the product yet, and that counts as up to date.
  EXPECT_EQ(check("1.5"), "0");
  Admin({"version", "prod-a", "1.10.0", "Version 1.10", "https://example.invalid/get", "https://example.invalid/log"});
  // The parts are compared as numbers: 9 is below 10, so 1.9.3 is older than 1.10.0, although it
  // would sort after it as text.
  EXPECT_EQ(check("1.9.3"), "1\n1.10.0\nVersion 1.10\nhttps://example.invalid/get\nhttps://example.invalid/log");
  // A missing part counts as zero, so 1.10 and 1.10.0 are the same version.
  EXPECT_EQ(check("1.10"), "0");
  EXPECT_EQ(check("2.0"), "0");
  // The check also records the version it was told. The last call said 2.0, and that replaces the
  // 1.5 from the registration.
  EXPECT_NE(Report("installations").find("\"version\":\"2.0\""), std::string::npos);
}

TEST_P(ProtocolTest, MessageCheckHandsOutQueuedMessagesOfTheAcceptedType) {
  const auto installation = Registered();
  // `type` is the kind of message the client accepts: 0 takes any kind, 2 only those with an
  // address. The number before the colon in an answer is the kind of that message.
  const auto check = [&](const std::string& type) {
    const HttpAnswer answer = installation->Request("msgcheck", type);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return installation->VerifiedText(answer.body).value_or("unsigned");
  };
  EXPECT_EQ(check("0"), "0\n");  // the client needs the empty line between count and signature
  Admin({"message", "prod-a", "--text", "Maintenance tonight: 22:00"});
  Admin({"message", "prod-a", "--url", "https://example.invalid/m"});
  // The address was queued last but comes first, because the client asked for that kind only. The
  // text stays queued and is handed out by the next check.
  EXPECT_EQ(check("2"), "1\n2:https://example.invalid/m");
  EXPECT_EQ(check("0"), "1\n1:Maintenance tonight: 22:00");
  // Both messages were delivered once, so nothing is left, even for a client that accepts every
  // kind.
  EXPECT_EQ(check("0"), "0\n");
  EXPECT_EQ(installation->Request("msgcheck", "7").status, 400);
}

TEST_P(ProtocolTest, UninstallIsRecordedAndAnsweredSigned) {
  const auto installation = Registered();
  const HttpAnswer answer = installation->Request("uninst", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(installation->VerifiedText(answer.body), "OK");
  // There is a single installation in the database, so no empty value in the report means that
  // this one got its uninstall time.
  EXPECT_EQ(Report("installations").find("\"uninstalled\":\"\""), std::string::npos);
}

TEST_P(ProtocolTest, AdminRefusesBadInputAndStoresNothing) {
  const auto installation = Registered();
  // Each entry has one fault: a value of the wrong type or range, an unknown setting, instruction,
  // report or command, a size without its second part, or a missing option. The address with a
  // newline would break an answer in which each setting is one line.
  const std::vector<std::vector<std::string>> bad{
      {"set", "prod-a", "ftflag", "yes"},
      {"set", "prod-a", "ftflag", "70000"},  // the client reads it as 16 bits
      {"set", "prod-a", "colour", "blue"},
      {"set", "prod-a", "callhomeurl", "http://a\nb"},
      {"instruct", installation->ClientId(), "EXPLODE"},
      {"reachout", "prod-a", "--size", "800", "--position", "2", "--url", "http://x"},
      {"message", "prod-a"},
      {"report", "nonsense"},
      {"frobnicate"},
  };
  for (const auto& args : bad) {
    // RunAdmin and not Admin, which would fail the test on any status but 0.
    const ProgramRun result = RunAdmin(ServerSettings(Data(), databaseUrl), args);
    EXPECT_EQ(result.status, 2) << args[0] << ": " << result.output;
  }
  // A well-formed command that finds no such client ends with 1, and bad input with 2, so a script
  // can tell them apart.
  EXPECT_EQ(RunAdmin(ServerSettings(Data(), databaseUrl), {"instruct", "no-such-client", "NOLOG"}).status, 1);
  EXPECT_EQ(Admin({"settings", "prod-a", "--json"}).output, "{\"report\":\"settings\",\"rows\":[]}\n");
  EXPECT_EQ(Admin({"queue", "prod-a", "--json"}).output, "{\"report\":\"queue\",\"rows\":[]}\n");
  EXPECT_EQ(Lines(Sync(*installation, SyncPayload()))[0].rfind("http://", 0), 0u);  // no instruction queued

  // Withdrawn messages are handed out no more.
  Admin({"message", "prod-a", "--text", "old news"});
  const std::string queue = Admin({"queue", "prod-a", "--json"}).output;
  // The 5 is the length of "id": with its quotes and colon. The number runs from there to the next
  // comma and is passed on to `withdraw`.
  const auto idAt = queue.find("\"id\":") + 5;
  Admin({"withdraw", "message", queue.substr(idAt, queue.find(',', idAt) - idAt)});
  EXPECT_EQ(installation->VerifiedText(installation->Request("msgcheck", "0").body), "0\n");
}

TEST_P(ProtocolTest, ConcurrentClientsAllGetThroughAndTheKeyOutlivesARestart) {
  const std::string key = Admin({"serverkey"}).output;
  // Counted by all threads at once, hence atomic. The threads only add to it, and the test judges
  // the sum after they have ended.
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        Installation installation(server->Port(), "prod-load");
        if (installation.Register().status != 200) ++failures;
        const HttpAnswer sync = installation.Request("sync", SyncPayload());
        const auto text = installation.VerifiedText(sync.body);
        if (sync.status != 200 || !text) {
          ++failures;
          // Without a verified answer there is no address to upload to, so the rest of this round
          // is left out and counts as one failure.
          continue;
        }
        const std::string url = text->substr(0, text->find('\n'));
        if (installation.Upload(url, installation.UploadBody(GzipBytes(kLog)), sync.cookie).body != "accepted")
          ++failures;
      }
    });
  }
  // All threads must have ended before the count is read, and before their vector is destroyed,
  // since destroying a running thread ends the program.
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0);
  // Six threads with three rounds each make 18 installations, each with one sync and one upload.
  EXPECT_NE(Report("daily").find("\"new installations\":18,\"active installations\":18,\"syncs\":18,\"uploads\":18"),
            std::string::npos);

  // Stopped in the regular way, unlike the kill in the tests above, so the exit status can be
  // checked too.
  EXPECT_EQ(server->Stop(), 0);
  struct stat info {};
  ASSERT_EQ(stat((Data() + "/serverkey.pem").c_str(), &info), 0);
  // The mask drops the file type bits. The file holds the server's private key, so only its owner
  // may read or write it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Start();
  EXPECT_EQ(Admin({"serverkey"}).output, key);
  // The key has to be the same for newly registered clients as well, not only in the output of the
  // admin command.
  EXPECT_EQ(Registered()->ServerKeyText() + "\n", key);
}

// Several servers behind a load balancer share one PostgreSQL database; a
// client registered through one must be served by every other.
TEST(PostgresSharingTest, ServersSharingADatabaseNeedTheSameKeyAndServeEachOthersClients) {
  PostgresCluster* cluster = PostgresCluster::Instance();
  if (cluster == nullptr) GTEST_SKIP() << "PostgreSQL programs are not installed (./run setup installs them)";
  const std::string url = cluster->NewDatabase();
  TempDir folder;
  const std::string first = folder.Path() + "/first", second = folder.Path() + "/second";
  // The first server makes its key in its own folder, and from then on the database belongs with
  // that key.
  QwServer one(ServerSettings(first, url));
  Installation installation(one.Port(), "prod-a");
  ASSERT_EQ(installation.Register().status, 200);

  // A second server with a key of its own could not read the clients' pencode.
  const ProgramRun refused =
      RunProgram({QWSERVER_BINARY, "--data", second, "--listen", "127.0.0.1:0", "--db", url}, 120s);
  EXPECT_EQ(refused.status, 1);
  // The message has to name the file, because copying it is what the operator must do next.
  EXPECT_NE(refused.output.find("serverkey.pem"), std::string::npos) << refused.output;

  // No folder is created here: the copy relies on the refused start having left its data folder
  // behind. overwrite_existing replaces a key that may lie there already.
  std::filesystem::copy_file(first + "/serverkey.pem", second + "/serverkey.pem",
                             std::filesystem::copy_options::overwrite_existing);
  QwServer two(ServerSettings(second, url));
  // The sync goes through one server, its upload through the other.
  const HttpAnswer sync = installation.Request("sync", SyncPayload());
  const auto text = installation.VerifiedText(sync.body);
  ASSERT_TRUE(text.has_value()) << sync.body;
  // From here the installation talks to the second server, with the cookie and the upload address
  // it got from the first. Both must therefore come from the shared database and key, not from one
  // server's memory.
  installation.UsePort(two.Port());
  EXPECT_EQ(
      installation.Upload(text->substr(0, text->find('\n')), installation.UploadBody(GzipBytes(kLog)), sync.cookie)
          .body,
      "accepted");
  EXPECT_TRUE(installation.VerifiedText(installation.Request("sync", SyncPayload()).body).has_value());
}

// Servers sharing one database share its queue of accepted uploads: each
// upload is parsed by one of them, and the uploads of a server killed while
// parsing are finished by the others once its leases run out.
TEST(PostgresSharingTest, ServersShareTheUploadQueueAndFinishAKilledServersUploads) {
  PostgresCluster* cluster = PostgresCluster::Instance();
  if (cluster == nullptr) GTEST_SKIP() << "PostgreSQL programs are not installed (./run setup installs them)";
  const std::string url = cluster->NewDatabase();
  TempDir folder;
  // Leases of one second let the others take over soon, and batches of two lines make sure that
  // the hanging workers have stored a part and not the whole.
  const std::vector<std::string> lease{"--ingest-lease", "1", "--ingest-batch", "2"};
  // Read by the child at its start, and removed right after it, so that the two later servers do
  // not hang.
  setenv("QWSERVER_TEST_STALL_AFTER_BATCHES", "1", 1);
  auto hanging = std::make_unique<QwServer>(ServerSettings(folder.Path() + "/one", url, lease));
  unsetenv("QWSERVER_TEST_STALL_AFTER_BATCHES");
  // Each upload comes from a newly registered installation, so the reports can be checked by the
  // number of installations too. A failed ASSERT leaves only this lambda, not the test.
  const auto upload = [&](int port, int count) {
    for (int i = 0; i < count; ++i) {
      Installation installation(port, "prod-a");
      ASSERT_EQ(installation.Register().status, 200);
      const HttpAnswer sync = installation.Request("sync", SyncPayload());
      const auto text = installation.VerifiedText(sync.body);
      ASSERT_TRUE(text.has_value()) << sync.body;
      EXPECT_EQ(
          installation.Upload(text->substr(0, text->find('\n')), installation.UploadBody(GzipBytes(kLog)), sync.cookie)
              .body,
          "accepted");
    }
  };
  // Three uploads for two workers: two end up started and stuck, and the third is still waiting
  // when the server is killed.
  upload(hanging->Port(), 3);
  // Both of its workers hang with a batch of their uploads stored.
  const QwServerSettings admin = ServerSettings(folder.Path() + "/one", url);
  // Counts the queue entries that a worker has taken up once, by searching the report's text for
  // each occurrence in turn.
  const auto leased = [&] {
    const std::string queue = RunAdmin(admin, {"report", "upload-queue", "--json"}).output;
    int count = 0;
    for (auto at = queue.find("\"attempts\":1"); at != std::string::npos; at = queue.find("\"attempts\":1", at + 1))
      ++count;
    return count;
  };
  EXPECT_TRUE(Eventually([&] { return leased() == 2; }));
  // Each stores its first batch (two lines) before it hangs.
  EXPECT_TRUE(Eventually([&] { return CountLines(hanging->LogText(), "the worker stalls for the tests") == 2; }))
      << hanging->LogText();
  hanging->Kill();

  std::vector<std::unique_ptr<QwServer>> servers;
  for (const char* name : {"/two", "/three"}) {
    std::filesystem::create_directories(folder.Path() + name);
    // The key must be in place before the server starts, or it would make one of its own and be
    // refused by the shared database.
    std::filesystem::copy_file(folder.Path() + "/one/serverkey.pem", folder.Path() + name + "/serverkey.pem");
    servers.push_back(std::make_unique<QwServer>(ServerSettings(folder.Path() + name, url, lease)));
  }
  upload(servers[0]->Port(), 3);
  upload(servers[1]->Port(), 3);
  const std::string events = RunAdmin(admin, {"report", "events", "--json"}).output;
  // Three uploads through each of the three servers make 9 installations, and two Menu|Open lines
  // in each log make 18. A batch stored twice or lost would change the sum.
  EXPECT_NE(events.find("{\"event\":\"Menu|Open\",\"code\":\"0010\",\"count\":18,\"installations\":9,"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("{\"event\":\"Session Start\",\"code\":\"0012\",\"count\":9,"), std::string::npos) << events;
  EXPECT_NE(RunAdmin(admin, {"report", "daily", "--json"}).output.find("\"syncs\":9,\"uploads\":9,"),
            std::string::npos);
  // Either server may have finished an upload of the killed one, so only the sum over both logs is
  // fixed.
  const auto inLogs = [&](const std::string& line) {
    return CountLines(servers[0]->LogText(), line) + CountLines(servers[1]->LogText(), line);
  };
  // Both uploads the killed server left are resumed. A live worker whose
  // one-second lease runs out on a busy machine hands its upload over too,
  // and says so: any further resume is one of those, never more.
  const int resumed = inLogs("event lines that an earlier worker stored");
  EXPECT_GE(resumed, 2);
  EXPECT_LE(resumed, 2 + inLogs("was taken over by another worker"))
      << servers[0]->LogText() << servers[1]->LogText();
}

// https needs no database engine of its own; it runs once, on SQLite.
TEST(HttpsTest, ServesTheProtocolOverTlsAndNamesAnHttpsUploadAddress) {
  TempDir folder;
  const std::string cert = folder.Path() + "/cert.pem", key = folder.Path() + "/key.pem";
  // -nodes leaves the private key unencrypted, so the server can read it without asking for a
  // passphrase.
  const ProgramRun made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-days", "2", "-keyout", key, "-out", cert},
                                     120s);
  ASSERT_EQ(made.status, 0) << made.output;
  // The other base path shows at the same time that the address handed out follows the server's
  // settings and is not fixed to /kt.req.
  QwServer server(ServerSettings(folder.Path() + "/data", "", {"--cert", cert, "--key", key, "--base", "/analytics"}));
  Installation installation(server.Port(), "prod-tls", "/analytics");
  installation.tls = true;
  ASSERT_EQ(installation.Register().status, 200);
  const HttpAnswer sync = installation.Request("sync", SyncPayload());
  const auto text = installation.VerifiedText(sync.body);
  ASSERT_TRUE(text.has_value()) << sync.body;
  const std::string url = text->substr(0, text->find('\n'));
  // The upload address must carry the scheme, the port and the base path, because the client uses
  // the line as it stands.
  EXPECT_EQ(url,
            "https://127.0.0.1:" + std::to_string(server.Port()) + "/analytics/upload?cid=" + installation.ClientId());
  EXPECT_EQ(installation.Upload(url, installation.UploadBody(GzipBytes(kLog)), sync.cookie).body, "accepted");
  // Plain http on the https port gets no protocol answer.
  EXPECT_NE(Post(server.Port(), "/analytics/req1", installation.Form("sync", SyncPayload()),
                 "application/x-www-form-urlencoded")
                .status,
            200);
}

// Runs every TEST_P twice, once for each engine. The lambda puts the engine's name at the end of
// the test's name in place of a number, so one engine can be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Engines, ProtocolTest, testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const testing::TestParamInfo<Engine>& engine) {
                           return engine.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace Quenwick::ServerTesting
