// Each answer of the dashboard's API on 10 million generated events (SQLite),
// read the way the dashboard reads it (one read transaction, the default
// period of 30 days), beside a floor measured in the same run: counting the
// period's events through the day index, the least any answer over them does.
// The goal is 200 ms an answer.
//
//   bench_dashboard [--data DIR] [benchmark options]
// The generated database is kept in DIR (default: bench-data/dashboard beside
// the program's folder) and reused by later runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Text.h"
#include "dashboard/Accounts.h"
#include "dashboard/DashboardQueries.h"
#include "db/SqlDatabase.h"

namespace {

using namespace Quenwick;

constexpr std::int64_t kEvents = 10'000'000;
constexpr std::int64_t kInstallations = 20'000;
constexpr std::int64_t kSyncs = 300'000;
constexpr std::int64_t kDays = 90;
constexpr const char* kProduct = "bench-product";

std::unique_ptr<Server::Database> database;
Server::ApiQuery query;

// A numbers table 0..count-1 for one INSERT ... SELECT.
std::string Numbers(std::int64_t count) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) + ") ";
}

// The generated data: installations registered over 90 days up to today,
// syncs and uploads, 10M events (40 features, 13 x 5 x 17 exception kinds,
// session starts), the last reported values and refusal counts. The events'
// indexes are made after the rows, which is many times faster than keeping
// them up to date row by row.
void Generate(Server::Database& db) {
  const std::string today = Server::IsoDay(Server::NowUnixSeconds());
  const auto started = std::chrono::steady_clock::now();
  db.Transaction([&](Server::SqlConnection& sql) {
    for (const char* index : {"events_code", "events_day", "events_upload"})
      sql.Execute(std::string("DROP INDEX ") + index);
    sql.Execute("CREATE TEMP TABLE bench_days AS " + Numbers(kDays) + "SELECT i AS n, date('" + today + "', '-' || (" +
                std::to_string(kDays - 1) + " - i) || ' days') AS day FROM n");
    sql.Execute("INSERT INTO products (product_id, created_at) VALUES ($1, $2)", {kProduct, today});
    std::string whitelist;
    for (int i = 0; i < 45; ++i) whitelist += (i ? ";" : "") + std::string("Feature") + std::to_string(i);
    sql.Execute("INSERT INTO product_settings VALUES ($1, 'ftwhitelist', $2, 1)", {kProduct, whitelist});
    sql.Execute(Numbers(kInstallations) + "INSERT INTO installations SELECT printf('c%06d', i), '" + kProduct +
                "', 'k', 'f', '2.6', 'b', d.day || 'T08:00:00', d.day, d.day || 'T18:00:00', NULL, NULL"
                " FROM n JOIN bench_days d ON d.n = i % " +
                std::to_string(kDays));
    sql.Execute(
        Numbers(kInstallations) +
        "INSERT INTO installation_values SELECT printf('c%06d', i), s.section, s.item, s.value || (i % s.kinds), 'x'"
        " FROM n,"
        " (SELECT 'PRODINFO' AS section, 'PRODVERSION' AS item, 5 AS kinds, '1.' AS value"
        "  UNION ALL SELECT 'SYSINFO', 'OS', 4, 'OS '"
        "  UNION ALL SELECT 'SYSINFO', 'RAM', 6, ''"
        "  UNION ALL SELECT 'SYSINFO', 'CORECOUNT', 5, ''"
        "  UNION ALL SELECT 'SYSINFO', 'SCREENRESOLUTION', 7, 'screen '"
        "  UNION ALL SELECT 'SYSINFO', 'CURRENTCULTURE', 9, 'culture ') s");
    sql.Execute(Numbers(kSyncs) +
                "INSERT INTO syncs (client_id, product_id, at, day, at_unix, log_sequence, privacy_mode, sessions,"
                " runtime_minutes, first_line, cookie, upload_state) SELECT printf('c%06d', (i * 7919) % " +
                std::to_string(kInstallations) + "), '" + kProduct +
                "', d.day || 'T12:00:00', d.day, 0, 1, 0, 1 + i % 3, 5 + i % 50, '', 'cookie' || i, 'used'"
                " FROM n JOIN bench_days d ON d.n = i * " +
                std::to_string(kDays) + " / " + std::to_string(kSyncs));
    sql.Execute(
        "INSERT INTO uploads (sync_id, client_id, product_id, received_at, day, log_sequence, log_created_at, sessions,"
        " runtime_minutes, compressed_bytes, log_bytes, event_count, bad_lines, limit_kb)"
        " SELECT sync_id, client_id, product_id, at, day, 1, at, sessions, runtime_minutes, 1000, 4000, 33, 0, NULL"
        " FROM syncs");
    sql.Execute(Numbers(kEvents) +
                "INSERT INTO events (upload_id, client_id, product_id, line_number, at, day, session_id,"
                " elapsed_seconds, code, name, value, details) SELECT i / 33, printf('c%06d', (i * 7919) % " +
                std::to_string(kInstallations) + "), '" + kProduct +
                "', i % 33, d.day || 'T12:00:00', d.day, 's', 0,"
                " CASE WHEN i % 50 = 0 THEN '0008' WHEN i % 20 = 0 THEN '0012' ELSE '0014' END,"
                " CASE WHEN i % 50 = 0 THEN 'Class' || (i % 13) WHEN i % 20 = 0 THEN '' ELSE 'Feature' || (i % 40) END,"
                " CASE WHEN i % 50 = 0 THEN 'Method' || (i % 5) ELSE '' END,"
                " CASE WHEN i % 50 = 0 THEN 'message ' || (i % 17) ELSE '' END"
                " FROM n JOIN bench_days d ON d.n = i * " +
                std::to_string(kDays) + " / " + std::to_string(kEvents));
    sql.Execute(Numbers(10'000) +
                "INSERT INTO refusal_counts (minute, remote, status, reason, path, rtype, client_id, count)"
                " SELECT d.day || printf('T%02d:%02d', (i / 60) % 24, i % 60), '10.0.' || (i % 250) || '.1', 400,"
                " 'reason ' || (i % 12), '/kt.req/req1', 'sync', '', 1 + i % 9"
                " FROM n JOIN bench_days d ON d.n = i % " +
                std::to_string(kDays));
    // As a database from before the rollups, so that the schema check below
    // fills them from the generated lines the way an upgrade would.
    sql.Execute("UPDATE schema_info SET version = 1");
  });
  Server::CreateSchema(db);  // the events' indexes again, and the rollups
  db.Transaction([&](Server::SqlConnection& sql) { sql.Execute("ANALYZE"); });
  std::cerr << "bench_dashboard: generated " << kEvents << " events in "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
}

void Answer(benchmark::State& state, const std::string& name) {
  const Server::ApiReader reader = Server::FindApiReader(name);
  Server::ApiQuery asked = query;
  if (name == "installation") asked.client = "c000042";
  if (name == "installations") asked.search = "c0001";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string answer = database->Read([&](Server::SqlConnection& sql) { return reader(sql, asked); });
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Floor_CountPeriodEvents(benchmark::State& state) {
  std::int64_t count = 0;
  for (auto _ : state) {
    count = database->Read([&](Server::SqlConnection& sql) {
      return sql
          .Query("SELECT COUNT(*) FROM events WHERE product_id = $1 AND day BETWEEN $2 AND $3",
                 {query.product, query.from, query.to})[0]
          .Int(0);
    });
  }
  state.counters["events_in_period"] = static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder =
      std::filesystem::path(argv[0]).parent_path().parent_path() / "bench-data" / "dashboard";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--data") {
      folder = argv[i + 1];
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  const bool fresh = !std::filesystem::exists(folder / "complete-with-rollups");
  if (fresh) std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  database = Server::Database::Open(folder.string(), "", 2);
  Server::CreateSchema(*database);
  Server::CreateDashboardTables(*database);
  if (fresh) {
    Generate(*database);
    std::ofstream(folder / "complete-with-rollups") << kEvents << "\n";
  }
  query = Server::MakeApiQuery({{"product", kProduct}}, Server::NowUnixSeconds());
  benchmark::RegisterBenchmark("BM_Floor_CountPeriodEvents", BM_Floor_CountPeriodEvents)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  for (const char* name : {"overview", "events", "features", "exceptions", "versions", "sysinfo", "installations",
                           "installation", "refusals", "configuration", "products"}) {
    benchmark::RegisterBenchmark((std::string("BM_Api_") + name).c_str(),
                                 [name](benchmark::State& state) { Answer(state, name); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  database.reset();
  return 0;
}
