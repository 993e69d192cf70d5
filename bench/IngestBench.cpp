// The server's time per upload of a 1 MiB event log, in its two halves, each
// beside its floor measured in the same run, on SQLite and on a throw-away
// PostgreSQL cluster (skipped when PostgreSQL is not installed):
//   accept: reading the log's start and committing the gzip to the upload
//     queue, durably; floor: writing the same bytes to a file and fsync.
//   parse+store: a worker taking the queued upload, inflating, parsing and
//     storing its lines in batches; floor: inserting the same rows in one
//     transaction with one prepared statement (SQLite) or one COPY (PostgreSQL).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>

#include "EventLogParser.h"
#include "Gzip.h"
#include "Ingest.h"
#include "ServerLog.h"
#include "Store.h"
#include "Text.h"
#include "db/SqlDatabase.h"
#include "support/PostgresCluster.h"

namespace {

using namespace Quenwick::Server;

constexpr std::size_t kLogBytes = 1024 * 1024;

std::string FullLog() {
  std::string log = "2026-03-01T10:00:00 :> 5\r\n";
  for (int i = 0; log.size() < kLogBytes; ++i) {
    const int second = i % 60, minute = (i / 60) % 60;
    log += "2026-03-01T11:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":" +
           (second < 10 ? "0" : "") + std::to_string(second) + " :> s-" + std::to_string(i / 500) + " :> " +
           std::to_string(i) + " :> 0014 :> Feature" + std::to_string(i % 23) + " :> " + std::to_string(i % 97) +
           " \r\n";
  }
  return log;
}

struct Engine {
  std::unique_ptr<Database> database;
  std::unique_ptr<ServerLog> log;
  PhaseTimes times;
  std::unique_ptr<IngestWorkers> workers;
};

struct Harness {
  std::filesystem::path folder;
  std::string log, gzip;
  Engine engines[2];  // SQLite, PostgreSQL (null when not installed)
  std::int64_t clients = 0;
};

Harness* harness = nullptr;

Engine* EngineOf(benchmark::State& state) {
  Engine* engine = &harness->engines[state.range(0)];
  if (!engine->database) state.SkipWithError("PostgreSQL is not installed");
  return engine->database ? engine : nullptr;
}

QueuedUpload Upload(const std::string& clientId) {
  QueuedUpload upload;
  upload.syncId = 1;
  upload.clientId = clientId;
  upload.productId = "bench-product";
  upload.receivedUnix = NowUnixSeconds();
  upload.sessions = 1;
  upload.runtimeMinutes = 1;
  upload.logLimit = 4 * kLogBytes;
  upload.maxLines = 1 << 20;
  upload.logdata = harness->gzip;
  return upload;
}

void ClearQueue(Engine& engine) {
  engine.database->Transaction([](SqlConnection& sql) { sql.Execute("DELETE FROM upload_queue"); });
}

void BM_Accept(benchmark::State& state) {
  Engine* engine = EngineOf(state);
  if (engine == nullptr) return;
  const QueuedUpload upload = Upload("accept-client");
  for (auto _ : state) {
    bool whole = false;
    CheckLogStart(GunzipStart(upload.logdata, 4096, kLogBytes * 4, whole), whole);
    engine->database->DurableTransaction(
        [&](SqlConnection& sql) { Store(sql, upload.receivedUnix).QueueUpload(upload); });
    state.PauseTiming();
    ClearQueue(*engine);
    state.ResumeTiming();
  }
  state.counters["gzip_KiB"] = static_cast<double>(harness->gzip.size()) / 1024.0;
}

void BM_FloorDurableWrite(benchmark::State& state) {
  const std::string path = (harness->folder / "floor.gz").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 ||
        ::write(fd, harness->gzip.data(), harness->gzip.size()) != static_cast<ssize_t>(harness->gzip.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("cannot write the floor's file");
    }
    if (fd >= 0) ::close(fd);
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}

void BM_ParseAndStore(benchmark::State& state) {
  Engine* engine = EngineOf(state);
  if (engine == nullptr) return;
  const auto stored = [&] {
    return engine->database->Read([&](SqlConnection& sql) {
      return sql.Query("SELECT COUNT(*) FROM events WHERE client_id LIKE 'parse-client-%'").at(0).Int(0);
    });
  };
  const std::int64_t before = stored();
  for (auto _ : state) {
    state.PauseTiming();
    // Another installation each time: nothing of its log is stored yet.
    const QueuedUpload upload = Upload("parse-client-" + std::to_string(++harness->clients));
    engine->database->Transaction([&](SqlConnection& sql) { Store(sql, upload.receivedUnix).QueueUpload(upload); });
    state.ResumeTiming();
    if (!engine->workers->ParseOne()) state.SkipWithError("the queued upload was not parsed");
  }
  state.counters["lines"] = static_cast<double>(stored() - before) /
                            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_FloorBulkInsert(benchmark::State& state) {
  Engine* engine = EngineOf(state);
  if (engine == nullptr) return;
  static const std::vector<std::string_view> kColumns{"upload_id", "client_id", "product_id", "line_number",
                                                      "at",        "day",       "session_id", "elapsed_seconds",
                                                      "code",      "name",      "value",      "details"};
  std::vector<std::vector<SqlValue>> rows;
  EventLogReader reader(harness->log);
  for (LogRow row; reader.Next(row);) {
    rows.push_back({std::int64_t{0}, std::string("floor-client"), std::string("bench-product"), row.lineNumber,
                    row.time, row.time.substr(0, 10), row.sessionId,
                    row.elapsedSeconds ? SqlValue(*row.elapsedSeconds) : SqlValue(nullptr), row.code, row.name,
                    row.value, row.details});
  }
  for (auto _ : state) {
    engine->database->Transaction([&](SqlConnection& sql) { sql.InsertRows("events", kColumns, rows); });
  }
  state.counters["lines"] = static_cast<double>(rows.size());
}

void Engines(benchmark::internal::Benchmark* b) {
  b->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK(BM_FloorDurableWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Accept)->Apply(Engines);
BENCHMARK(BM_FloorBulkInsert)->Apply(Engines);
BENCHMARK(BM_ParseAndStore)->Apply(Engines);

void Open(Engine& engine, const std::filesystem::path& folder, const std::string& url) {
  std::filesystem::create_directories(folder);
  engine.database = Database::Open(folder.string(), url, 2);
  CreateSchema(*engine.database);
  engine.log = std::make_unique<ServerLog>((folder / "qwserver.log").string(), false, ServerLog::kDefaultMaxBytes);
  IngestOptions options;
  options.workers = 0;  // the benchmark thread parses
  options.onlyServer = url.empty();
  engine.workers = std::make_unique<IngestWorkers>(*engine.database, *engine.log, engine.times, options);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Harness state;
  state.folder =
      std::filesystem::temp_directory_path() / ("qwserver-ingest-bench-" + std::to_string(std::random_device{}()));
  state.log = FullLog();
  state.gzip = Gzip(state.log);
  Open(state.engines[0], state.folder / "sqlite", "");
  Quenwick::ServerTesting::PostgresCluster* cluster = Quenwick::ServerTesting::PostgresCluster::Instance();
  if (cluster != nullptr) Open(state.engines[1], state.folder / "postgres", cluster->NewDatabase());
  harness = &state;
  std::cout << "a " << state.log.size() / 1024 << " KiB log, " << state.gzip.size() / 1024 << " KiB gzip; SQLite in "
            << state.folder.string() << (cluster ? ", PostgreSQL on loopback" : ", no PostgreSQL") << "\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  harness = nullptr;
  for (auto& engine : state.engines) {
    engine.workers.reset();
    engine.database.reset();
  }
  std::filesystem::remove_all(state.folder);
  return 0;
}
