// One sync of a full 1 MiB event log (payload, compression, signatures, the
// request and the upload) against qwserver on loopback, beside its floor: the
// gzip of the same log and the signature of the compressed bytes alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/AppState.h"
#include "core/Common.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "platform/Clock.h"
#include "quenwick/App.h"
#include "support/QwServer.h"
#include "support/TestSupport.h"
#include "transmit/CallHome.h"

namespace {

using namespace Quenwick;
using Tracker::EventLog;
using Tracker::FileHandler;

constexpr std::size_t kLogBytes = 1024 * 1024;

// A registered installation with its own server, made once for the run.
struct Installation {
  // One installation syncing back to back: far beyond the per-installation limits.
  Testing::QwServer server{Testing::QwServerSettings{
      .binary = QWSERVER_BINARY,
      .extra = {"--sync-burst", "1000000000", "--max-requests-per-installation", "1000000000"}}};
  Testing::TempDir data;

  Installation() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    auto settings = std::make_shared<Tracker::QWConfig>(server.CallHomeUrl(), "bench-product", "1.0", "1", false);
    settings->SetFilePath(data.Folder());
    Tracker::App::Start(settings);
    if (!Testing::WaitUntil([] { return Tracker::App::StartStatus() == Tracker::StartStatusEnum::OK; },
                            std::chrono::seconds(60))) {
      throw std::runtime_error("the installation did not register");
    }
    // Let the first sync of the start end before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Tracker::AppState::Get().ConfigObj()->Update(
        [](Tracker::Config::ConfigurationValues& v) { v.FileSizeThresholdKB = 4096; });
  }

  std::string LogPath() const { return data.File(FileHandler::kLogFile); }

  // A log of event lines, as long as the limit lets one grow, with the
  // installation's current sequence number.
  void WriteFullLog() const {
    const auto seq = Tracker::AppState::Get().ConfigObj()->Read([](const auto& v) { return v.SEQ; });
    std::string text = "2026-01-01T00:00:00 :> " + std::to_string(seq) + "\r\n";
    text += "2026-01-01T00:00:00 :> session-1 :> 0 :> 0012 :> session-1 \r\n";
    for (int i = 0; text.size() < kLogBytes; ++i) {
      text += "2026-01-01T00:00:01 :> session-1 :> " + std::to_string(i) + " :> 0010 :> Feature " +
              std::to_string(i % 50) + " :> Group " + std::to_string(i % 7) + " :> 1.5\r\n";
    }
    std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << text;
  }
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

void BM_SyncFullLog(benchmark::State& state) {
  auto& installation = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    installation.WriteFullLog();
    state.ResumeTiming();
    if (!Tracker::Transmit::CallHome::Sync(std::nullopt, false)) {
      state.SkipWithError("the sync failed");
      break;
    }
    state.PauseTiming();
    // Accepted: the uploaded log was replaced by a short new one.
    if (Testing::ReadFileText(installation.LogPath()).size() >= kLogBytes) {
      state.SkipWithError("nothing uploaded");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogBytes));
}
BENCHMARK(BM_SyncFullLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The floor: the same log's gzip and the signature of the compressed bytes.
void BM_FloorGzipAndSignature(benchmark::State& state) {
  auto& installation = Shared();
  installation.WriteFullLog();
  for (auto _ : state) {
    auto compressed = EventLog::CompressFile();
    if (!compressed) state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(Tracker::Common::CreateSignature(*compressed));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogBytes));
}
BENCHMARK(BM_FloorGzipAndSignature)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
