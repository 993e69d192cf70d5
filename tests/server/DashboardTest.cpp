// The dashboard's sign-in and API: its parts on their own (password hashes,
// sessions, periods, JSON), then the real qwserver with --dashboard over
// loopback, spoken to with cpp-httplib as a browser would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>

#include "dashboard/Accounts.h"
#include "dashboard/Actions.h"
#include "dashboard/DashboardQueries.h"
#include "dashboard/JsonOut.h"
#include "dashboard/PasswordHash.h"
#include "dashboard/Sessions.h"
#include "db/SqlDatabase.h"
#include "support/PostgresCluster.h"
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

// The stored hash is one string that carries its own algorithm, cost and salt, so VerifyPassword
// needs nothing but that string and the candidate password.
TEST(DashboardPasswordTest, HashesAreSaltedArgon2idAndOnlyTheRightPasswordMatches) {
  const std::string first = Server::HashPassword("correct horse");
  const std::string second = Server::HashPassword("correct horse");
  // rfind with start position 0 can match only at the very beginning, so this is a starts-with
  // test. It pins the cost settings as well as the algorithm: changing memory, passes or lanes
  // fails here.
  EXPECT_EQ(first.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << first;
  // Each call draws its own salt, so equal passwords give different strings. Hashes must therefore
  // be checked with VerifyPassword and never compared for equality.
  EXPECT_NE(first, second);
  EXPECT_TRUE(Server::VerifyPassword(first, "correct horse"));
  EXPECT_TRUE(Server::VerifyPassword(second, "correct horse"));
  // One character short, one trailing space, one changed case and nothing at all: the password is
  // neither trimmed nor case-folded before it is checked.
  for (const char* wrong : {"correct hors", "correct horse ", "Correct horse", ""})
    EXPECT_FALSE(Server::VerifyPassword(first, wrong)) << wrong;
  // Another scheme's hash, or none, never matches.
  EXPECT_FALSE(Server::VerifyPassword("$argon2i$v=19$m=16,t=2,p=1$c2FsdHNhbHQ$aGFzaA", "correct horse"));
  // A password stored as plain text does not match itself, so there is no fallback to a direct
  // string comparison.
  EXPECT_FALSE(Server::VerifyPassword("correct horse", "correct horse"));
  EXPECT_FALSE(Server::VerifyPassword("", ""));
}

TEST(DashboardSessionTest, SessionsEndWhenIdleAtTheirLifetimeAndAtSignOut) {
  // The clock handed to Sessions reads this variable by reference, so advancing it moves time for
  // the sessions at once and the test never sleeps.
  auto now = std::chrono::steady_clock::time_point{} + 1000h;
  // The first duration is the idle limit, which each use renews. The second is the lifetime
  // counted from sign-in, which no use extends.
  Sessions sessions(30min, 8h, [&] { return now; });
  const std::string token = sessions.Open("alice");
  const auto found = sessions.Find(token);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->user, "alice");
  EXPECT_EQ(found->csrfToken.size(), 64u);
  // The CSRF token must differ from the session token, because it is handed to page scripts while
  // the session token stays in an HttpOnly cookie.
  EXPECT_NE(found->csrfToken, token);
  EXPECT_FALSE(sessions.Find(token + "0").has_value());
  EXPECT_FALSE(sessions.Find("").has_value());
  // Used every 29 minutes it stays open, up to its lifetime.
  for (int i = 0; i < 16; ++i) {
    // Each step stays one minute under the idle limit. Sixteen of them make 464 minutes, or 7 h 44
    // min, which is still inside the eight hours.
    now += 29min;
    ASSERT_TRUE(sessions.Find(token).has_value()) << i;
  }
  // The gap since the last use is again only 29 minutes, so the idle limit cannot be what ends the
  // session here; only the lifetime can.
  now += 29min;  // 8 h 13 min after the sign-in
  EXPECT_FALSE(sessions.Find(token).has_value());
  const std::string idle = sessions.Open("alice");
  // Exactly the idle limit, not a minute more: a session that has been idle for the full 30
  // minutes is already over.
  now += 30min;
  EXPECT_FALSE(sessions.Find(idle).has_value());
  const std::string closed = sessions.Open("alice");
  const std::string other = sessions.Open("bob");
  // Close takes a session's token and ends that one session; CloseUser below takes a user name,
  // for when the token is not at hand.
  sessions.Close(closed);
  EXPECT_FALSE(sessions.Find(closed).has_value());
  sessions.CloseUser("bob");
  EXPECT_FALSE(sessions.Find(other).has_value());
}

TEST(DashboardQueryTest, PeriodsDefaultToThirtyDaysAndBadOnesAreRefused) {
  // 1767225600 is 2026-01-01T00:00:00 UTC; three days and one hour more give the time noted at the
  // end of the line.
  const std::int64_t now = 1767225600 + 3 * 86400 + 3600;  // 2026-01-04T01:00:00
  const auto fallback = Server::MakeApiQuery({{"product", "p"}}, now);
  // Both ends count: 26 days from 6 to 31 December plus 4 in January make 30. The last day is
  // today, even though only one hour of it has passed.
  EXPECT_EQ(fallback.from, "2025-12-06");
  EXPECT_EQ(fallback.to, "2026-01-04");
  // Given dates are kept as they are and the clock plays no part. The range crosses 29 February of
  // a leap year.
  const auto given = Server::MakeApiQuery({{"from", "2024-02-28"}, {"to", "2024-03-01"}}, now);
  EXPECT_EQ(given.from, "2024-02-28");
  EXPECT_EQ(given.to, "2024-03-01");
  // In order: a day that does not exist, a thirteenth month, missing zero padding, a trailing
  // quote character, a start after its end, and a span of more than 24 years.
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
  // Separators are the writer's job. The empty object and array are opened and closed inside "a"
  // so that a comma is due after a nested value has ended, and the last End closes the array, not
  // the outer object.
  out.Object().Key("a").Array().Int(1).Object().End().Array().End().String("x\"").End();
  // Number takes text: "12" is written bare because it is a JSON number, while "12%" is not one
  // and comes out as a quoted string.
  out.Key("b").Object().Key("c").Null().Key("d").Bool(false).Key("e").Number("12").Key("f").Number("12%").End();
  out.End();
  EXPECT_EQ(out.Take(), R"({"a":[1,{},[],"x\""],"b":{"c":null,"d":false,"e":12,"f":"12%"}})");
}

// A small, known set of records: product "a" with three installations over
// three days, product "b" with one, a refusal, in either engine.
void Fill(Server::Database& database) {
  // The schema must exist before Fill is called; both tests run CreateSchema first. The inserts
  // below assume empty tables.
  Server::CreateDashboardTables(database);
  database.Transaction([](Server::SqlConnection& sql) {
    // The order of the rows matters. Syncs are inserted without an id and are numbered 1 to 6 as
    // listed; uploads and events then refer to 1, 2, 3 and 6. Syncs 4 and 5 have the upload state
    // 'none' and so have no upload row. Adding a sync in the middle shifts the numbers that
    // follow.
    const std::vector<std::string> statements{
        "INSERT INTO products VALUES ('a', '2026-03-01T00:00:00'), ('b', '2026-03-01T00:00:00')",
        "INSERT INTO product_settings VALUES ('a', 'ftwhitelist', 'Open;Save;Print', 1)",
        "INSERT INTO installations VALUES"
        " ('c1', 'a', 'k', 'f', '2.6', 'b', '2026-03-01T08:00:00', '2026-03-01', '2026-03-03T09:00:00', NULL, NULL),"
        " ('c2', 'a', 'k', 'f', '2.6', 'b', '2026-03-01T09:00:00', '2026-03-01', '2026-03-02T09:00:00', NULL, NULL),"
        " ('c3', 'a', 'k', 'f', '2.6', 'b', '2026-03-03T09:00:00', '2026-03-03', '2026-03-03T10:00:00', NULL, NULL),"
        " ('c4', 'b', 'k', 'f', '2.6', 'b', '2026-03-02T09:00:00', '2026-03-02', '2026-03-02T10:00:00', NULL, NULL)",
        "INSERT INTO installation_values VALUES ('c1', 'PRODINFO', 'PRODVERSION', '1.0', 'x'),"
        " ('c2', 'PRODINFO', 'PRODVERSION', '1.0', 'x'), ('c3', 'PRODINFO', 'PRODVERSION', '2.0', 'x'),"
        " ('c1', 'SYSINFO', 'OS', 'Linux', 'x'), ('c2', 'SYSINFO', 'OS', 'Windows 11', 'x'),"
        " ('c3', 'SYSINFO', 'OS', 'Windows 11', 'x'), ('c4', 'SYSINFO', 'OS', 'Linux', 'x')",
        "INSERT INTO syncs (client_id, product_id, at, day, at_unix, sessions, runtime_minutes, first_line, cookie,"
        " upload_state) VALUES ('c1', 'a', '2026-03-01T08:00:00', '2026-03-01', 0, 1, 10, '', 'k1', 'used'),"
        " ('c1', 'a', '2026-03-01T20:00:00', '2026-03-01', 0, 2, 30, '', 'k2', 'used'),"
        " ('c2', 'a', '2026-03-02T09:00:00', '2026-03-02', 0, 1, 5, '', 'k3', 'used'),"
        " ('c1', 'a', '2026-03-03T09:00:00', '2026-03-03', 0, 1, 7, '', 'k4', 'none'),"
        " ('c3', 'a', '2026-03-03T10:00:00', '2026-03-03', 0, 0, 0, '', 'k5', 'none'),"
        " ('c4', 'b', '2026-03-02T10:00:00', '2026-03-02', 0, 4, 40, '', 'k6', 'used')",
        "INSERT INTO uploads (sync_id, client_id, product_id, received_at, day, sessions, runtime_minutes,"
        " compressed_bytes, log_bytes, event_count, bad_lines) VALUES"
        " (1, 'c1', 'a', '2026-03-01T08:00:00', '2026-03-01', 1, 10, 1, 1, 3, 0),"
        " (2, 'c1', 'a', '2026-03-01T20:00:00', '2026-03-01', 2, 30, 1, 1, 2, 0),"
        " (3, 'c2', 'a', '2026-03-02T09:00:00', '2026-03-02', 1, 5, 1, 1, 3, 0),"
        " (6, 'c4', 'b', '2026-03-02T10:00:00', '2026-03-02', 4, 40, 1, 1, 1, 0)",
        "INSERT INTO events (upload_id, client_id, product_id, line_number, at, day, session_id, code, name, value,"
        " details) VALUES (1, 'c1', 'a', 1, '2026-03-01T08:00:01', '2026-03-01', 's', '0012', '', '', ''),"
        " (1, 'c1', 'a', 2, '2026-03-01T08:00:02', '2026-03-01', 's', '0010', 'Open', '', ''),"
        " (1, 'c1', 'a', 3, '2026-03-01T08:00:03', '2026-03-01', 's', '0008', 'IOError', 'Save', 'disk full'),"
        " (2, 'c1', 'a', 4, '2026-03-01T20:00:01', '2026-03-01', 's', '0010', 'Open', '', ''),"
        " (2, 'c1', 'a', 5, '2026-03-01T20:00:02', '2026-03-01', 's', '0014', 'Save', '2', ''),"
        " (3, 'c2', 'a', 1, '2026-03-02T09:00:01', '2026-03-02', 's', '0010', 'Open', '', ''),"
        " (3, 'c2', 'a', 2, '2026-03-02T09:00:02', '2026-03-02', 's', '0008', 'IOError', 'Save', 'disk full'),"
        " (3, 'c2', 'a', 3, '2026-03-02T09:00:03', '2026-03-02', 's', '0008', 'Bad', 'Load', 'x'),"
        " (6, 'c4', 'b', 1, '2026-03-02T10:00:01', '2026-03-02', 's', '0010', 'Print', '', ''),"
        // After the period: counted in no answer over it.
        " (6, 'c1', 'a', 6, '2026-03-09T08:00:00', '2026-03-09', 's', '0010', 'Open', '', ''),"
        " (6, 'c2', 'a', 4, '2026-03-09T09:00:00', '2026-03-09', 's', '0008', 'IOError', 'Save', 'disk full')",
        "INSERT INTO features VALUES ('c1', 'a', 'Open', '2026-03-01T08:00:00'),"
        " ('c2', 'a', 'Open', '2026-03-02T09:00:00'), ('c1', 'a', 'Export', '2026-03-01T08:00:00')",
        "INSERT INTO refusal_counts (minute, remote, status, reason, path, rtype, client_id, count) VALUES"
        " ('2026-03-02T10:01', '10.0.0.1', 400, 'bad proof', '/kt.req/req1', 'sync', 'c9', 3),"
        " ('2026-03-02T10:02', '10.0.0.2', 400, 'bad proof', '/kt.req/req1', 'sync', '', 2),"
        " ('2026-03-09T10:02', '10.0.0.2', 429, 'too many', '/kt.req/req1', 'sync', '', 5)"};
    for (const auto& statement : statements) sql.Execute(statement);
    // As a database from before the rollups: the next schema check fills them
    // from the lines.
    sql.Execute("UPDATE schema_info SET version = 1");
  });
  // This second schema check runs after the transaction, when the events and the lowered version
  // are both in place. Without it the rollups would lack the events inserted above.
  Server::CreateSchema(database);
}

// Collects each reader's JSON text under its name, so that one engine's answers can be compared
// with the other's. The client parameter is there for "installation"; the overview still counts
// all three installations of the product.
std::map<std::string, std::string> Answers(Server::Database& database) {
  std::map<std::string, std::string> answers;
  for (const char* name : {"products", "overview", "events", "features", "exceptions", "versions", "sysinfo",
                           "installations", "installation", "refusals", "configuration"}) {
    // With both dates given, the current time of 0 has no effect on the period.
    const auto query =
        Server::MakeApiQuery({{"product", "a"}, {"from", "2026-03-01"}, {"to", "2026-03-03"}, {"client", "c1"}}, 0);
    answers[name] = database.Read([&](Server::SqlConnection& sql) { return Server::FindApiReader(name)(sql, query); });
  }
  // No dates here, so with a clock of 0 the default period ends on 1970-01-01. The search still
  // finds installations from 2026, which shows that this list is not limited to the period.
  const auto search = Server::MakeApiQuery({{"product", "a"}, {"search", "Windows"}}, 0);
  answers["search"] =
      database.Read([&](Server::SqlConnection& sql) { return Server::FindApiReader("installations")(sql, search); });
  return answers;
}

// A plain substring test on the JSON text, so an expected part also fixes the order of members and
// the absence of spaces.
bool Holds(const std::string& answer, const std::string& part) { return answer.find(part) != std::string::npos; }

// The answers over a known set of records, the same on both engines.
TEST(DashboardQueryTest, AnswersCountTheRecordsAndAgreeOnBothEngines) {
  TempDir folder;
  const auto sqlite = Server::Database::Open(folder.Path(), "", 1);
  Server::CreateSchema(*sqlite);
  Fill(*sqlite);
  const auto answers = Answers(*sqlite);
  const std::string& overview = answers.at("overview");
  EXPECT_TRUE(Holds(overview, R"("days":["2026-03-01","2026-03-02","2026-03-03"])")) << overview;
  // c1 and c2 are new on the first day and c3 on the third. c1 syncs twice on the first day, which
  // makes two syncs but one active installation; on the third day c1 and c3 are both active.
  EXPECT_TRUE(Holds(overview, R"("new installations":[2,0,1],"active installations":[1,1,2],"syncs":[2,1,2])"))
      << overview;
  // Sessions and run time are summed from uploads, not syncs. The first day gives 1 + 2 sessions
  // and 10 + 30 minutes. On the third day c1's sync reports one session and 7 minutes, but it has
  // no upload, so the day stays at 0.
  EXPECT_TRUE(Holds(overview, R"j("uploads":[2,1,0],"sessions":[3,1,0],"run time (min)":[40,5,0])j")) << overview;
  EXPECT_TRUE(Holds(overview, R"("totals":{"installations":3,"active installations":3,"new installations":3)"))
      << overview;
  const std::string& events = answers.at("events");
  // Twice from c1 and once from c2. The "Open" of 9 March would make it four if the end of the
  // period were ignored.
  EXPECT_TRUE(Holds(events, R"({"event":"Open","code":"0010","count":3,"installations":2)")) << events;
  EXPECT_TRUE(Holds(events, R"({"event":"Open","counts":[2,1,0]})")) << events;
  EXPECT_FALSE(Holds(events, "Print")) << events;  // product b's
  const std::string& features = answers.at("features");
  // The whitelist is Open, Save and Print. Open and Save both occur in events of product a, Save
  // through its 0014 line, while Print occurs only in product b and must not count as used here.
  EXPECT_TRUE(Holds(features, R"("never used":["Print"])")) << features;
  // Export is in the features table for c1 but has no event and is not whitelisted. It must still
  // be listed, with zero events next to one reporting installation.
  EXPECT_TRUE(Holds(features, R"({"feature":"Export","whitelisted":false,"events":0,"installations":0,)"
                              R"("installations reporting":1)"))
      << features;
  const std::string& exceptions = answers.at("exceptions");
  // Exceptions are the 0008 events, grouped by name, value and details, shown as class, method and
  // message. c1 has one on the first day and c2 one on the second; the same exception on 9 March
  // must change neither the count nor the last time seen.
  EXPECT_TRUE(Holds(exceptions, R"({"class":"IOError","method":"Save","message":"disk full","count":2,)"
                                R"("installations":2,"first day":"2026-03-01",)"
                                R"("last seen":"2026-03-02T09:00:02","trend":[1,1,0]})"))
      << exceptions;
  // Activity comes from syncs: c1 on the first day, c2 on the second and c1 again on the third, so
  // version 1.0 has one active installation each day.
  EXPECT_TRUE(Holds(answers.at("versions"), R"({"version":"1.0","installations":2,"active":[1,1,1]})"))
      << answers.at("versions");
  EXPECT_TRUE(Holds(answers.at("versions"), R"({"version":"2.0","installations":1,"active":[0,0,1]})"));
  // c2 and c3 out of three installations: 2 / 3, rounded to one decimal. The share is text with a
  // percent sign, so it is written as a JSON string.
  EXPECT_TRUE(Holds(answers.at("sysinfo"), R"({"value":"Windows 11","installations":2,"share":"66.7%"})"))
      << answers.at("sysinfo");
  // The search looks into the reported values: c2 and c3 run Windows 11 and c1 runs Linux. c1 has
  // to be absent, or a search that filtered nothing would pass too.
  EXPECT_TRUE(Holds(answers.at("search"), "\"c2\"") && Holds(answers.at("search"), "\"c3\"") &&
              !Holds(answers.at("search"), "\"c1\""))
      << answers.at("search");
  // Newest first: of c1's three syncs the one of 3 March leads the list.
  EXPECT_TRUE(Holds(answers.at("installation"), R"("syncs":[{"at":"2026-03-03T09:00:00")"))
      << answers.at("installation");
  const std::string& refusals = answers.at("refusals");
  // Two rows with the same status and reason add up, 3 + 2, over two distinct addresses. Refusals
  // carry no product, so the product in the query does not narrow them.
  EXPECT_TRUE(Holds(refusals, R"("reasons":[{"status":400,"reason":"bad proof","count":5,"addresses":2,)")) << refusals;
  EXPECT_FALSE(Holds(refusals, "too many")) << refusals;  // after the period

  PostgresCluster* cluster = PostgresCluster::Instance();
  // Skipping leaves the test here, so without PostgreSQL the checks on SQLite above have still
  // run.
  if (cluster == nullptr) GTEST_SKIP() << "no PostgreSQL programs";
  const auto postgres = Server::Database::Open(folder.Path(), cluster->NewDatabase(), 1);
  Server::CreateSchema(*postgres);
  Fill(*postgres);
  const auto fromPostgres = Answers(*postgres);
  // Whole answers are compared as text, so row order, rounding and number format must agree too. A
  // query without a fixed order could pass on one engine and fail here.
  for (const auto& [name, answer] : answers) EXPECT_EQ(fromPostgres.at(name), answer) << name;
}

// Each change does what its admin command does and is recorded, on both engines.
TEST(DashboardActionTest, ChangesTakeEffectAreRecordedAndBadOnesChangeNothing) {
  TempDir folder;
  std::vector<std::unique_ptr<Server::Database>> databases;
  databases.push_back(Server::Database::Open(folder.Path(), "", 1));
  // Unlike the query test, this one is not skipped without PostgreSQL; the loop below then runs
  // over SQLite alone.
  if (PostgresCluster* cluster = PostgresCluster::Instance())
    databases.push_back(Server::Database::Open(folder.Path(), cluster->NewDatabase(), 1));
  for (const auto& database : databases) {
    Server::CreateSchema(*database);
    Fill(*database);
    // Runs one action as alice in a transaction of its own, at the fixed time 1772323200, which is
    // 2026-03-01T00:00:00 UTC. That time shows up again in the recorded changes below.
    const auto run = [&](const std::string& action, const std::map<std::string, std::string>& parameters) {
      return database->Transaction(
          [&](Server::SqlConnection& sql) { return Server::RunAction(sql, 1772323200, "alice", action, parameters); });
    };
    // The key is given in mixed case and comes back in lower case, so settings keys are normalised
    // before they are stored.
    EXPECT_EQ(run("set", {{"product", "a"}, {"key", "FTFlag"}, {"value", "1"}}), "set ftflag of a to 1");
    EXPECT_EQ(run("message", {{"product", "a"}, {"text", "hello"}}), "queued message 1 for a");
    // Messages and reach-out pages are numbered separately: both get the number 1. That is why
    // withdrawing needs the kind as well as the id.
    EXPECT_EQ(run("reachout", {{"product", "a"}, {"size", "400x300"}, {"position", "2"}, {"url", "https://e.x/p"}}),
              "queued reach-out page 1 for a");
    EXPECT_EQ(run("withdraw", {{"product", "a"}, {"kind", "message"}, {"id", "1"}}), "withdrew message 1");
    EXPECT_EQ(run("instruct", {{"client", "c2"}, {"instruction", "NOLOG"}}), "NOLOG queued for c2");
    EXPECT_EQ(run("version", {{"product", "a"},
                              {"internal", "2.1"},
                              {"friendly", "2.1 (May)"},
                              {"download", "https://e.x/d"},
                              {"changelog", "https://e.x/c"}}),
              "latest version of a is 2.1 (2.1 (May))");
    // Among these are a word where a number is needed, an unknown key, a line break inside a
    // value, a size without a height, a position of 70000, an id that was never queued, an unknown
    // installation, an unknown instruction and an unknown action.
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> refused{
        {"set", {{"product", "a"}, {"key", "ftflag"}, {"value", "one"}}},
        {"set", {{"product", "a"}, {"key", "nosuchkey"}, {"value", "1"}}},
        {"set", {{"product", "a"}, {"key", "ftlist"}, {"value", "a\nb"}}},
        {"message", {{"product", "a"}, {"text", "t"}, {"url", "https://e.x"}}},
        {"reachout", {{"product", "a"}, {"size", "400"}, {"position", "2"}, {"url", "https://e.x"}}},
        {"reachout", {{"product", "a"}, {"size", "4x3"}, {"position", "70000"}, {"url", "https://e.x"}}},
        {"withdraw", {{"kind", "message"}, {"id", "99"}}},
        {"instruct", {{"client", "c9"}, {"instruction", "NOLOG"}}},
        {"instruct", {{"client", "c1"}, {"instruction", "REBOOT"}}},
        {"frobnicate", {{"product", "a"}}}};
    for (const auto& [action, parameters] : refused)
      EXPECT_THROW(run(action, parameters), Server::ActionError) << action;
    const auto configuration = database->Read([](Server::SqlConnection& sql) {
      return Server::FindApiReader("configuration")(sql, Server::MakeApiQuery({{"product", "a"}}, 0));
    });
    // Revision 1 shows that the refused attempt to set the same key to "one" did not raise the
    // count.
    EXPECT_TRUE(Holds(configuration, R"({"key":"ftflag","value":"1","revision":1})")) << configuration;
    // The queue starts with the reach-out page because message 1 was withdrawn; a withdrawn entry
    // is no longer listed as queued.
    EXPECT_TRUE(Holds(configuration, R"("queue":[{"kind":"reachout","id":1,"content":"400x300 at 2: https://e.x/p")"))
        << configuration;
    // Changes are listed newest first, so the version, made last, leads.
    EXPECT_TRUE(Holds(configuration, R"("changes":[{"at":"2026-03-01T00:00:00","user":"alice","action":"version",)"))
        << configuration;
    const auto changes =
        database->Read([](Server::SqlConnection& sql) { return Server::Accounts(sql, 0).Changes("", 100); });
    // Set, message, reach-out, withdraw, instruct and version make six. The withdrawal is a record
    // of its own and does not erase that of the message.
    ASSERT_EQ(changes.size(), 6u);       // the refused ones left no record
    // Index 1 is the second newest change. The action named only the client, so the product was
    // looked up from c2's installation.
    EXPECT_EQ(changes[1].product, "a");  // the instruction, under its installation's product
    EXPECT_EQ(changes[1].detail, "NOLOG queued for c2");
    // Reads the column itself, to show that the instruction reached the installation and not just
    // the record of changes.
    const auto pending = database->Read([](Server::SqlConnection& sql) {
      return sql.Query("SELECT pending_instruction FROM installations WHERE client_id = 'c2'")[0].Text(0);
    });
    EXPECT_EQ(pending, "NOLOG");
  }
}

// The real server with its dashboard; one account, "alice".
class DashboardServerTest : public testing::Test {
 protected:
  static constexpr const char* kPassword = "correct horse battery";

  // Only the account is made here. Each test calls Start itself, so it can run admin commands
  // before the server is up or choose other arguments.
  void SetUp() override {
    const std::string passwordFile = folder.File("password");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the admin command reads it. The line break is not part of the password: sign-ins use
    // kPassword without it.
    std::ofstream(passwordFile) << kPassword << "\n";
    ASSERT_EQ(Admin({"user", "add", "alice", "--password-file", passwordFile}).output, "added user alice\n");
  }

  // Works on the same data folder as the server from Start, so accounts changed here are the ones
  // the server sees, whether or not it is running.
  ProgramRun Admin(const std::vector<std::string>& args) const {
    return Testing::RunAdmin(QwServerSettings{.binary = QWSERVER_BINARY, .dataFolder = folder.Path() + "/data"}, args);
  }

  void Start(std::vector<std::string> extra = {}) {
    // Port 0 lets the system pick a free port, so tests can run side by side. The port chosen is
    // read back from the server's first output line.
    extra.insert(extra.end(), {"--dashboard", "127.0.0.1:0"});
    server.emplace(QwServerSettings{.binary = QWSERVER_BINARY, .dataFolder = folder.Path() + "/data", .extra = extra});
    const std::string line = server->NextOutputLine();
    // The two dashboard arguments are already in the list, so a size above 2 means that the caller
    // added some, and an https address is then expected. Extra arguments that do not turn on TLS
    // would fail the check below.
    const std::string prefix = extra.size() > 2 ? "dashboard on https://127.0.0.1:" : "dashboard on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    port = std::stoi(line.substr(prefix.size()));
    // This client speaks plain http even when the server was started with a certificate.
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }

  // The session cookie ("qwdash=...") of a sign-in, or empty.
  std::string SignIn(const std::string& name, const std::string& password, int* status = nullptr) {
    // A wrong password is answered with 303 just like a right one, so the cookie, not the status,
    // tells whether the sign-in worked.
    const auto answer = client->Post("/signin", httplib::Params{{"name", name}, {"password", password}});
    if (!answer) return "";
    // Written only when an answer arrived; after a failed connection the caller's value is
    // unchanged.
    if (status != nullptr) *status = answer->status;
    const std::string cookie = answer->get_header_value("Set-Cookie");
    // Cuts off the attributes after the first semicolon. Without a Set-Cookie header the text is
    // empty and stays so.
    return cookie.substr(0, cookie.find(';'));
  }

  std::string CsrfOf(const std::string& cookie) {
    const auto answer = client->Get("/api/session", httplib::Headers{{"Cookie", cookie}});
    const std::string& body = answer->body;
    const auto at = body.find("\"csrf\":\"");
    // The searched text is 8 characters long, so the token starts 8 past the match; 64 is its full
    // length.
    return at == std::string::npos ? "" : body.substr(at + 8, 64);
  }

  // Members are destroyed in reverse order, so the server goes before the folder that holds its
  // data. Keep the folder declared first.
  TempDir folder;
  std::optional<QwServer> server;
  int port = 0;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(DashboardServerTest, AccountsAreAddedListedAndRemovedWithHashedPasswords) {
  // The name is already taken since SetUp. That gives status 1, while unusable input such as a
  // short password gives 2 further down.
  EXPECT_EQ(Admin({"user", "add", "alice", "--password-file", folder.File("password")}).status, 1);
  // Standard input, when it is no terminal, gives the password's line.
  const ProgramRun fromInput =
      RunProgram({"/bin/sh", "-c", "printf 'second secret\\n' | \"$0\" admin --data \"$1\" user add bob",
                  QWSERVER_BINARY, folder.Path() + "/data"},
                 60s);
  EXPECT_EQ(fromInput.output, "added user bob\n");
  // On a terminal: asked twice, without echo; two different ones are refused.
  const auto typed = [&](const std::string& answers, const std::string& name) {
    // The Python helper runs the command and supplies the answers as if typed, since plain piped
    // input would take the standard input path above.
    return RunProgram({QW_PYTHON3, QW_TYPE_PASSWORD, answers, QWSERVER_BINARY, "admin", "--data",
                       folder.Path() + "/data", "user", "add", name},
                      60s);
  };
  const ProgramRun terminal = typed("third secret\nthird secret", "dave");
  EXPECT_EQ(terminal.status, 0) << terminal.output;
  // The exact output holds the prompts and their line ends but none of the typed text, which is
  // the proof that echo was off.
  EXPECT_EQ(terminal.output, "password: \npassword again: \nadded user dave\n");
  const ProgramRun differing = typed("third secret\nthird secrets", "erin");
  EXPECT_EQ(differing.status, 2);
  EXPECT_EQ(differing.output.rfind("password: \npassword again: \nqwserver admin: the two passwords differ\n", 0), 0u)
      << differing.output;
  std::ofstream(folder.File("short")) << "short\n";
  EXPECT_EQ(Admin({"user", "add", "carol", "--password-file", folder.File("short")}).status, 2);
  EXPECT_EQ(Admin({"user", "add", "bad name", "--password-file", folder.File("password")}).status, 2);
  const std::string list = Admin({"user", "list", "--json"}).output;
  EXPECT_NE(list.find("\"user\":\"alice\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"user\":\"bob\""), std::string::npos) << list;
  // A refused command must leave no account behind: carol's password was too short and erin's two
  // entries differed.
  EXPECT_EQ(list.find("carol"), std::string::npos) << list;
  EXPECT_NE(list.find("\"user\":\"dave\""), std::string::npos) << list;
  EXPECT_EQ(list.find("erin"), std::string::npos) << list;
  // What is stored is a hash, never the password.
  std::ifstream database(folder.Path() + "/data/qwserver.db", std::ios::binary | std::ios::ate);
  // The file was opened at its end, so the read position is its size; the seek below goes back to
  // the start before reading.
  std::string bytes(static_cast<std::size_t>(database.tellg()), '\0');
  database.seekg(0);
  database.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(bytes.find(kPassword), std::string::npos);
  // Finding the hash marker shows that the accounts really are in these bytes. Without it, the
  // missing password above could just mean that the wrong data was searched.
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

  Start();
  EXPECT_FALSE(SignIn("bob", "second secret").empty());
  EXPECT_FALSE(SignIn("dave", "third secret").empty());
  const std::string alice = SignIn("alice", kPassword);
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(client->Get("/api/products", httplib::Headers{{"Cookie", alice}})->status, 200);
  // The removal happens in another process while the server runs, so the server has to notice it
  // by itself for the session opened above to end.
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
  // Pages send the browser on to the sign-in page, while API calls get a plain 401 that a script
  // can act on.
  EXPECT_EQ(client->Get("/")->get_header_value("Location"), "/signin");
  EXPECT_EQ(client->Get("/api/overview?product=p")->status, 401);
  // No session and no CSRF token: the answer is 401, not 403, so the missing session is what gets
  // reported.
  EXPECT_EQ(client->Post("/api/set", "product=p&key=ftflag&value=1", "application/x-www-form-urlencoded")->status, 401);
  const auto page = client->Get("/signin");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'; script-src 'self';", 0), 0u);
  // The policy allows scripts only from the server's own files, so a browser would not run an
  // inline one; the page must load its script by address.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);

  int status = 0;
  EXPECT_TRUE(SignIn("alice", "wrong password", &status).empty());
  EXPECT_EQ(status, 303);
  // An unknown name with a password that is right for someone else: the match must be against the
  // named account.
  EXPECT_TRUE(SignIn("mallory", kPassword).empty());
  const auto answer = client->Post("/signin", httplib::Params{{"name", "alice"}, {"password", kPassword}});
  const std::string cookie = answer->get_header_value("Set-Cookie");
  // Compared to the end of the header, so no Secure attribute may appear: over plain http a
  // browser would not send such a cookie back.
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; Path=/; HttpOnly; SameSite=Strict") << cookie;
  const std::string session = cookie.substr(0, cookie.find(';'));
  const std::string csrf = CsrfOf(session);
  ASSERT_EQ(csrf.size(), 64u);
  EXPECT_EQ(client->Get("/", httplib::Headers{{"Cookie", session}})->status, 200);

  const std::string change = "product=p&key=synctimethreshold&value=42";
  // The headers are taken by value, so the session cookie can be added to each set. All requests
  // below therefore have a valid session, and a 403 can come only from the token or the origin.
  const auto post = [&](httplib::Headers headers) {
    headers.emplace("Cookie", session);
    return client->Post("/api/set", headers, change, "application/x-www-form-urlencoded")->status;
  };
  // Four refusals: no token, one of the right length but wrong, one a character short, and the
  // right one sent from a foreign origin. The request without an Origin header further down is
  // accepted.
  EXPECT_EQ(post({}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", std::string(64, '0')}}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", csrf.substr(1)}}), 403);
  EXPECT_EQ(post({{"X-CSRF-Token", csrf}, {"Origin", "http://elsewhere.example"}}), 403);
  // Checked before the valid request, to show that none of the refused ones stored the setting.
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
  // The client sends the old cookie again on purpose: the session has ended on the server, not
  // just in the browser.
  EXPECT_EQ(client->Get("/api/products", httplib::Headers{{"Cookie", session}})->status, 401);
}

TEST_F(DashboardServerTest, SignInAttemptsAreLimitedPerAddressAndName) {
  Start();
  int status = 0;
  // Ten wrong guesses are still answered like any failed sign-in; the limit shows only from the
  // eleventh attempt on.
  for (int i = 0; i < 10; ++i) {
    SignIn("alice", "guess " + std::to_string(i), &status);
    ASSERT_EQ(status, 303) << i;
  }
  // The right password too, once the attempts are spent.
  EXPECT_TRUE(SignIn("alice", kPassword, &status).empty());
  // 429 for the right password as well, so someone guessing cannot learn from the answer that a
  // guess was correct.
  EXPECT_EQ(status, 429);
  EXPECT_NE(server->LogText().find("dashboard: sign-in attempts from 127.0.0.1 for alice limited"), std::string::npos);
}

TEST_F(DashboardServerTest, OverHttpsTheCookieIsSecure) {
  const std::string cert = folder.File("cert.pem"), key = folder.File("key.pem");
  // The -nodes option leaves the key without a passphrase, so the server can read it with nobody
  // there to type one.
  const ProgramRun made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-days", "2", "-keyout", key, "-out", cert},
                                     120s);
  ASSERT_EQ(made.status, 0) << made.output;
  Start({"--cert", cert, "--key", key});
  httplib::SSLClient secure("127.0.0.1", port);
  // The certificate is self-signed and no authority vouches for it, so the client would otherwise
  // refuse the connection.
  secure.enable_server_certificate_verification(false);
  const auto answer = secure.Post("/signin", httplib::Params{{"name", "alice"}, {"password", kPassword}});
  ASSERT_TRUE(answer);
  const std::string cookie = answer->get_header_value("Set-Cookie");
  // The same attributes as over http, with Secure added, so a browser sends the cookie back over
  // https only.
  EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << cookie;
  // Plain http on the https port gets no page.
  EXPECT_FALSE(client->Get("/signin"));
}

}  // namespace
}  // namespace Quenwick::ServerTesting
