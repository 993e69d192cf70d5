// The reports on a database of many generated event lines (10 million unless
// QW_BENCH_EVENTS says otherwise; SQLite), each read from the daily rollups as
// qwserver does, beside the same report summed from the raw event lines as
// it was before the rollups: the raw figure is what the rollups spare.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "Reports.h"
#include "Text.h"
#include "db/SqlDatabase.h"

namespace {

using namespace Quenwick::Server;

std::unique_ptr<Database> database;

// The same counts from the raw lines.
const char* RawQuery(const std::string& report) {
  if (report == "events") {
    return "SELECT code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END AS event_name, COUNT(*),"
           " COUNT(DISTINCT client_id), MIN(day), MAX(day) FROM events"
           " GROUP BY code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END"
           " ORDER BY COUNT(*) DESC, code, event_name";
  }
  if (report == "events-daily") {
    return "SELECT day, COUNT(*), SUM(CASE WHEN code IN ('0010', '0014') THEN 1 ELSE 0 END),"
           " SUM(CASE WHEN code = '0008' THEN 1 ELSE 0 END), SUM(CASE WHEN code = '0012' THEN 1 ELSE 0 END),"
           " COUNT(DISTINCT client_id) FROM events GROUP BY day ORDER BY day";
  }
  return "SELECT name, value, details, COUNT(*), COUNT(DISTINCT client_id), MAX(at) FROM events"
         " WHERE code = '0008' GROUP BY name, value, details ORDER BY COUNT(*) DESC, name, value, details";
}

void BM_Report(benchmark::State& state, const std::string& report) {
  std::size_t rows = 0;
  for (auto _ : state) {
    database->Read([&](SqlConnection& sql) { rows = RunReport(sql, report, "").rows.size(); });
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ReportFromRawLines(benchmark::State& state, const std::string& report) {
  std::size_t rows = 0;
  for (auto _ : state) {
    database->Read([&](SqlConnection& sql) { rows = sql.Query(RawQuery(report)).size(); });
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// One year of lines from 1,000 installations: custom events of 50 names,
// session starts and stops, exceptions of 20 kinds.
void Generate(std::int64_t events) {
  const auto started = std::chrono::steady_clock::now();
  database->Transaction([&](SqlConnection& sql) {
    sql.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1)"
        " INSERT INTO events (upload_id, client_id, product_id, line_number, at, day, session_id, elapsed_seconds,"
        " code, name, value, details)"
        " SELECT i / 5000, 'client-' || (i % 1000), 'bench-product', i % 5000 + 2,"
        " date('2026-01-01', '+' || (i % 365) || ' days') || 'T10:00:00', date('2026-01-01', '+' || (i % 365) || "
        "' days'),"
        " 's-' || (i / 50), i % 5000, CASE WHEN i % 20 < 14 THEN '0014' WHEN i % 20 < 16 THEN '0010'"
        " WHEN i % 20 < 18 THEN '0012' WHEN i % 20 = 18 THEN '0008' ELSE '0013' END,"
        " CASE WHEN i % 20 = 18 THEN 'Error' || (i % 20 + i % 7) ELSE 'Feature' || (i % 50) END,"
        " CASE WHEN i % 20 = 18 THEN 'Save' ELSE CAST(i % 100 AS TEXT) END,"
        " CASE WHEN i % 20 = 18 THEN 'disk full' ELSE '' END FROM n",
        {events});
    // The rollups, as ingest would have kept them.
    sql.Execute(
        "INSERT INTO daily_events (product_id, day, code, event_name, lines)"
        " SELECT product_id, day, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END, COUNT(*) FROM events"
        " GROUP BY product_id, day, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END");
    sql.Execute(
        "INSERT INTO event_clients (product_id, code, event_name, client_id)"
        " SELECT DISTINCT product_id, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END, client_id"
        " FROM events");
    sql.Execute(
        "INSERT INTO daily_clients (product_id, day, client_id) SELECT DISTINCT product_id, day, client_id FROM "
        "events");
    sql.Execute(
        "INSERT INTO daily_exceptions (product_id, day, class, method, message, lines, last_at)"
        " SELECT product_id, day, name, value, details, COUNT(*), MAX(at) FROM events WHERE code = '0008'"
        " GROUP BY product_id, day, name, value, details");
    sql.Execute(
        "INSERT INTO exception_clients (product_id, class, method, message, client_id)"
        " SELECT DISTINCT product_id, name, value, details, client_id FROM events WHERE code = '0008'");
  });
  std::cout << "generated " << events << " event lines and their rollups in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* count = std::getenv("QW_BENCH_EVENTS");
  const std::int64_t events = count != nullptr ? ParseInt(count).value_or(10000000) : 10000000;
  const auto folder =
      std::filesystem::temp_directory_path() / ("qwserver-report-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  database = Database::Open(folder.string(), "", 1);
  CreateSchema(*database);
  Generate(events);
  for (const std::string report : {"events", "events-daily", "exceptions"}) {
    benchmark::RegisterBenchmark(("BM_Report/" + report).c_str(), BM_Report, report)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark(("BM_ReportFromRawLines/" + report).c_str(), BM_ReportFromRawLines, report)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  database.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
