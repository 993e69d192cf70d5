// Load on a qwserver running in this process, from concurrent protocol clients
// over loopback: registrations per second and syncs with their log upload per
// second, each beside a floor measured in the same run (a bare probe round trip
// for the HTTP cost, the server's public-key work alone for the CPU cost), and
// the server's time per request split by phase.
//
//   bench_server_load [--db postgresql://... | --postgres] [benchmark options]
// --postgres makes a throw-away PostgreSQL cluster on loopback for the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "Crypto.h"
#include "ServerInstance.h"
#include "support/PostgresCluster.h"
#include "support/ProtocolClient.h"

namespace {

using namespace Quenwick;
using ServerTesting::Installation;

struct Harness {
  std::filesystem::path folder;
  std::unique_ptr<Server::ServerInstance> server;
  std::thread serving;
  std::vector<ServerTesting::Key> keys;  // shared by the simulated installations
  std::string log;                       // the event log each upload carries

  int Port() const { return server->Port(); }
  EVP_PKEY* KeyFor(std::size_t n) const { return keys[n % keys.size()].get(); }
};

Harness* harness = nullptr;

std::string SampleLog() {
  std::string log = "2026-03-01T10:00:00 :> 5\r\n2026-03-01T10:00:01 :> s-1 :> 0 :> 0001\r\n";
  for (int i = 0; i < 40; ++i) {
    log += "2026-03-01T10:01:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " :> s-1 :> " +
           std::to_string(60 + i) + " :> 0014 :> Feature" + std::to_string(i % 7) + " :> " + std::to_string(i) +
           " \r\n";
  }
  return log + "2026-03-01T10:02:00 :> s-1 :> 120 :> 0002\r\n";
}

// Server phase times per request over one benchmark run, added as counters by
// the first thread once all threads have stopped timing.
void ReportPhases(benchmark::State& state, double requestsPerIteration) {
  if (state.thread_index() != 0) return;
  const double requests = static_cast<double>(state.iterations()) * state.threads() * requestsPerIteration;
  if (requests <= 0) return;
  Server::PhaseTimes& times = harness->server->Handler().Times();
  const std::pair<Server::Phase, const char*> phases[] = {
      {Server::Phase::Decode, "decode_us"},   {Server::Phase::Verify, "verify_us"},
      {Server::Phase::Decrypt, "decrypt_us"}, {Server::Phase::Database, "db_us"},
      {Server::Phase::Sign, "sign_us"},       {Server::Phase::Inflate, "inflate_us"}};
  for (const auto& [phase, name] : phases) {
    state.counters[name] = static_cast<double>(times.Nanoseconds(phase)) / 1000.0 / requests;
  }
}

void ResetPhases(benchmark::State& state) {
  if (state.thread_index() == 0) harness->server->Handler().Times().Reset();
}

// Floor for both rates: one HTTP round trip on a fresh connection, as the
// library makes them, with no protocol work behind it.
void BM_ProbeFloor(benchmark::State& state) {
  for (auto _ : state) {
    const auto answer = ServerTesting::Post(harness->Port(), "/kt.req/test", "", "text/plain");
    (void)answer;
  }
  state.counters["probe/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Registration(benchmark::State& state) {
  ResetPhases(state);
  std::size_t n = static_cast<std::size_t>(state.thread_index());
  std::int64_t failures = 0;
  for (auto _ : state) {
    Installation installation(harness->Port(), "bench-product", "/kt.req", harness->KeyFor(n++));
    const auto answer = installation.Register();
    if (answer.status != 200) {
      if (++failures <= 3) std::cerr << "registration failed: HTTP " << answer.status << " " << answer.body << "\n";
    }
  }
  state.counters["reg/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failures);
  ReportPhases(state, 1.0);
}

void BM_SyncWithUpload(benchmark::State& state) {
  Installation installation(harness->Port(), "bench-product", "/kt.req",
                            harness->KeyFor(static_cast<std::size_t>(state.thread_index())));
  if (installation.Register().status != 200) {
    state.SkipWithError("registration failed");
    return;
  }
  ResetPhases(state);
  const std::string payload = ServerTesting::SyncPayload(5, 1, "Feature1;Feature2");
  std::int64_t failures = 0;
  double clientSeconds = 0;
  for (auto _ : state) {
    const auto clientStart = std::chrono::steady_clock::now();
    const std::string form = installation.Form("sync", payload);
    const std::string body = installation.UploadBody(ServerTesting::GzipBytes(harness->log));
    clientSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - clientStart).count();
    const auto sync = installation.Send(form);
    const auto text = installation.VerifiedText(sync.body);
    if (sync.status != 200 || !text) {
      ++failures;
      continue;
    }
    if (installation.Upload(text->substr(0, text->find('\n')), body, sync.cookie).body != "accepted") ++failures;
  }
  state.counters["sync+upload/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failures);
  // The client's own signing, encryption and compression, per sync.
  state.counters["client_us"] = benchmark::Counter(
      clientSeconds * 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())),
      benchmark::Counter::kAvgThreads);
  ReportPhases(state, 2.0);
}

// Floor for a sync with upload on the server's CPU: its public-key work alone
// (mcode and auth checks, the pencode block, the answer's signature), one thread.
void BM_ServerCryptoFloor(benchmark::State& state) {
  Installation installation(harness->Port(), "bench-product", "/kt.req", harness->KeyFor(0));
  installation.Register();
  const Server::ServerKeyPair& serverKey = harness->server->Handler().ServerKey();
  const auto clientKey = Server::PublicKey::FromModulusText(ServerTesting::ModulusText(harness->KeyFor(0)));
  const std::string message(900, 'm');
  const std::string signature = ServerTesting::Sign(harness->KeyFor(0), message);
  const std::string block = ServerTesting::Unbase64(installation.PenCode(installation.buildKey, message));
  for (auto _ : state) {
    benchmark::DoNotOptimize(clientKey.Verify(message, signature));
    benchmark::DoNotOptimize(clientKey.Verify(message, signature));
    benchmark::DoNotOptimize(serverKey.RawDecrypt(block));
    benchmark::DoNotOptimize(serverKey.Sign(message));
  }
  state.counters["crypto/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Threads(benchmark::internal::Benchmark* b) {
  for (const int threads : {1, 4, 16}) b->Threads(threads);
  b->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_ServerCryptoFloor)->MinTime(0.5);
// Short: every probe leaves a loopback port in TIME_WAIT on the client side, and
// too many of them make later connects fail (counted as "failed").
BENCHMARK(BM_ProbeFloor)->Threads(1)->Threads(16)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Registration)->Apply(Threads);
BENCHMARK(BM_SyncWithUpload)->Apply(Threads);

}  // namespace

int main(int argc, char** argv) {
  std::string databaseUrl;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--db" && i + 1 < argc) {
      databaseUrl = argv[++i];
    } else if (std::string(argv[i]) == "--postgres") {
      ServerTesting::PostgresCluster* cluster = ServerTesting::PostgresCluster::Instance();
      if (cluster == nullptr) {
        std::cout << "PostgreSQL is not installed; nothing to measure\n";
        return 0;
      }
      databaseUrl = cluster->NewDatabase();
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  Harness state;
  state.folder = std::filesystem::temp_directory_path() / ("qwserver-bench-" + std::to_string(std::random_device{}()));
  Server::ServerSettings settings;
  settings.dataFolder = state.folder.string();
  settings.databaseUrl = databaseUrl;
  settings.listen.threads = 32;
  // A few installations sync as fast as they can: the per-installation and
  // per-address limits would refuse nearly all of it.
  settings.protocol.syncBurst = std::int64_t{1} << 40;
  settings.protocol.maxRequestsPerTenMinutes = std::int64_t{1} << 40;
  settings.protocol.registrationsPerMinute = std::int64_t{1} << 40;
  state.server = std::make_unique<Server::ServerInstance>(settings);
  state.serving = std::thread([&] { state.server->Run(); });
  for (int i = 0; i < 16; ++i) state.keys.push_back(ServerTesting::NewRsaKey());
  state.log = SampleLog();
  harness = &state;
  std::cout << "qwserver in process on 127.0.0.1:" << state.Port() << " with "
            << (databaseUrl.empty() ? "SQLite in " + settings.dataFolder : "PostgreSQL") << "\n"
            << "counters: *_us = server time per request by phase (decode, verify = mcode/auth, decrypt = pencode,"
               " db = transactions, sign = answer, inflate = gunzip+parse); client_us = client crypto+gzip per sync\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  state.server->Stop();
  state.serving.join();
  harness = nullptr;
  state.server.reset();
  std::filesystem::remove_all(state.folder);
  return 0;
}
