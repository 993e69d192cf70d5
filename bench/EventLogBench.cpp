// EventTrack on the host's thread beside handing one small work item to a
// thread through a mutex and a condition variable; persisted event lines per
// second beside reading a file's first line and appending one line to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "api/TrackingInternals.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "quenwick/App.h"

namespace {

using namespace Quenwick;
using Clock = std::chrono::steady_clock;

// A data folder on the temporary disk and a loaded client state that writes
// every "Save" event.
struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("qwbench-" + Platform::NewGuidText().substr(0, 8));
    std::filesystem::create_directories(folder);
    auto& app = Tracker::AppState::Get();
    app.SetHashedFilePath("-bench-" + Platform::NewGuidText().substr(0, 8));
    auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "P1", "1.0", "5", false);
    settings->SetFilePath(folder.string() + "/");
    app.SetQwc(settings);
    auto state = std::make_shared<Tracker::Config::ConfigurationObj>();
    state->Update([](Tracker::Config::ConfigurationValues& v) {
      v.SessionID = "bench-session";
      v.FTFlag = 1;
      v.FeatureWhitelist = {"Save"};
      v.FileSizeThresholdKB = 1 << 30;  // no limit line in the way
    });
    app.SetConfigObj(state);
    std::lock_guard sessions(app.sessionsLock);
    app.appSessionInfo = std::make_unique<Tracker::SessionInfo>(Platform::Clock::Current().Now(), 0);
  }
  ~Fixture() {
    Tracker::Tracking::SharedEventWriter().WaitIdle(std::chrono::seconds(60));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string LogPath() const { return (folder / Tracker::FileHandler::kLogFile).string(); }
  std::filesystem::path folder;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void ReportSamples(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_ns"] = samples[samples.size() / 2];
  state.counters["p99_ns"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::nano>(to - from).count();
}

// The floor: one small item handed to a consumer thread through a mutex and a
// condition variable, notified on every hand-over.
class HandOverFloor {
 public:
  explicit HandOverFloor(std::chrono::microseconds workPerItem) : work(workPerItem), consumer([this] { Run(); }) {}
  ~HandOverFloor() {
    {
      std::lock_guard lock(guard);
      stopping = true;
    }
    ready.notify_one();
    consumer.join();
  }
  void Push(std::string item) {
    {
      std::lock_guard lock(guard);
      items.push_back(std::move(item));
    }
    ready.notify_one();
  }
  void WaitEmpty() {
    std::unique_lock lock(guard);
    drained.wait(lock, [&] { return items.empty() && !busy; });
  }

 private:
  void Run() {
    std::unique_lock lock(guard);
    for (;;) {
      ready.wait(lock, [&] { return stopping || !items.empty(); });
      if (items.empty()) return;
      std::string item = std::move(items.front());
      items.pop_front();
      busy = true;
      lock.unlock();
      const auto until = Clock::now() + work;
      while (Clock::now() < until) {
      }
      benchmark::DoNotOptimize(item);
      lock.lock();
      busy = false;
      drained.notify_all();
    }
  }
  std::chrono::microseconds work;
  std::mutex guard;
  std::condition_variable ready;
  std::condition_variable drained;
  std::deque<std::string> items;
  bool busy = false;
  bool stopping = false;
  std::thread consumer;
};

// Host-thread cost with the receiver idle: before each timed call the queue is
// empty and the receiver waits.
void BM_Floor_HandOver_ReceiverIdle(benchmark::State& state) {
  HandOverFloor floor(std::chrono::microseconds(0));
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    floor.WaitEmpty();
    state.ResumeTiming();
    const auto start = Clock::now();
    floor.Push("App Event Track :> 0010");
    samples.push_back(Nanoseconds(start, Clock::now()));
  }
  ReportSamples(state, samples);
}

void BM_EventTrack_WriterIdle(benchmark::State& state) {
  Shared();
  auto& writer = Tracker::Tracking::SharedEventWriter();
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    writer.WaitIdle(std::chrono::seconds(60));
    state.ResumeTiming();
    const auto start = Clock::now();
    Tracker::App::EventTrack("Save", std::nullopt);
    samples.push_back(Nanoseconds(start, Clock::now()));
  }
  ReportSamples(state, samples);
  state.counters["dropped"] = static_cast<double>(writer.DroppedTotal());
}

// Host-thread cost with the receiver busy: calls follow each other without a
// pause, faster than the receiver can handle them.
void BM_Floor_HandOver_ReceiverBusy(benchmark::State& state) {
  HandOverFloor floor(std::chrono::microseconds(10));
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    floor.Push("App Event Track :> 0010");
    samples.push_back(Nanoseconds(start, Clock::now()));
  }
  ReportSamples(state, samples);
  floor.WaitEmpty();
}

void BM_EventTrack_WriterBusy(benchmark::State& state) {
  Shared();
  auto& writer = Tracker::Tracking::SharedEventWriter();
  const auto droppedBefore = writer.DroppedTotal();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    Tracker::App::EventTrack("Save", std::nullopt);
    samples.push_back(Nanoseconds(start, Clock::now()));
  }
  ReportSamples(state, samples);
  state.counters["dropped"] = static_cast<double>(writer.DroppedTotal() - droppedBefore);
  writer.WaitIdle(std::chrono::seconds(120));
}

// The persisted floor: read the log's first line, then open, append one line
// to and close it, on the same disk.
void BM_Floor_ReadHeaderAndAppend(benchmark::State& state) {
  const std::string path = Shared().folder.string() + "/floor.log";
  Platform::OverwriteFile(path, "2013-06-01T14:05:09 :> 1\r\n");
  const std::string line = "2013-06-01T14:05:09 :> bench-session :> 0 :> 0010 :> Save \r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Platform::ReadFilePrefix(path, 512));
    Platform::AppendToFile(path, line);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  std::filesystem::remove(path);
}

// Persisted lines: a burst of tracked events handed over, then every one of
// them written to the log (work item, start gate, feature list, log mutex,
// header check, append) by the writer.
void BM_PersistedLines(benchmark::State& state) {
  Shared();
  auto& writer = Tracker::Tracking::SharedEventWriter();
  constexpr int kBurst = 2000;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) Tracker::App::EventTrack("Save", std::nullopt);
    writer.WaitIdle(std::chrono::seconds(120));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBurst);
  state.counters["dropped"] = static_cast<double>(writer.DroppedTotal());
}

}  // namespace

BENCHMARK(BM_Floor_HandOver_ReceiverIdle)->Iterations(20000);
BENCHMARK(BM_EventTrack_WriterIdle)->Iterations(20000);
BENCHMARK(BM_Floor_HandOver_ReceiverBusy)->Iterations(20000);
BENCHMARK(BM_EventTrack_WriterBusy)->Iterations(20000);
BENCHMARK(BM_Floor_ReadHeaderAndAppend)->MinTime(2.0);
BENCHMARK(BM_PersistedLines)->MinTime(2.0)->UseRealTime();
