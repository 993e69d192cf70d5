// App::Start's cost on the host's thread, beside the floor of the work it must do
// there (probing the diagnostic log and reading 2048 bytes of the module); and
// the library's memory after Start and after a million events, beside the
// process's memory before the library did anything.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "api/TrackingInternals.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Paths.h"
#include "platform/ThreadPool.h"
#include "quenwick/App.h"

namespace {

using namespace Quenwick;
using SteadyClock = std::chrono::steady_clock;

// Work items are dropped: the state below stands for a loaded installation, so
// neither the loader nor a sync may run.
class NoWorkItems final : public Platform::ThreadPool {
 public:
  void Post(std::function<void()>) override {}
};

std::filesystem::path NewFolder() {
  auto folder = std::filesystem::temp_directory_path() / ("qwbench-app-" + Platform::NewGuidText().substr(0, 8));
  std::filesystem::create_directories(folder);
  return folder;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `measure` in a fresh process (App's state is per process) and returns
// what it wrote, one double per value.
std::vector<double> InFreshProcess(int values, double (*measure)(int index)) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (int i = 0; i < values; ++i) {
      const double v = measure(i);
      if (write(fds[1], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) _exit(1);
    }
    _exit(0);  // leave at once: the library is built to let a host do so
  }
  close(fds[1]);
  std::vector<double> out;
  double v = 0;
  while (read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) out.push_back(v);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

std::shared_ptr<Tracker::QWConfig> SettingsIn(const std::filesystem::path& folder) {
  auto settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "bench", "1.0", "1", false);
  settings->SetFilePath(folder.string());
  return settings;
}

void ReportSamples(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_AppStart_HostThread(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    // Made and removed here: the child leaves at once and cleans up nothing.
    static std::filesystem::path folder;
    folder = NewFolder();
    const auto got = InFreshProcess(1, [](int) {
      auto settings = SettingsIn(folder);
      const auto start = SteadyClock::now();
      Tracker::App::Start(settings);
      return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    });
    std::filesystem::remove_all(folder);
    if (!got.empty()) samples.push_back(got[0]);
  }
  ReportSamples(state, samples);
}

void BM_Floor_StartWork(benchmark::State& state) {
  const auto folder = NewFolder();
  const std::string probe = (folder / "qwDebug.log").string();
  const std::string module = Platform::ModuleFilePath();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    benchmark::DoNotOptimize(Platform::ProbeAppend(probe));
    benchmark::DoNotOptimize(Platform::ReadFilePrefix(module, 2048));
    samples.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  ReportSamples(state, samples);
  std::filesystem::remove_all(folder);
}

// Memory: before the library did anything, after Start with a loaded state,
// after a flood of a million events (bursts of 100,000 back to back, more than
// the queue holds, so that the flood policy drops some) has drained, and after
// Stop.
void BM_Memory(benchmark::State& state) {
  std::vector<double> kib;
  for (auto _ : state) {
    kib = InFreshProcess(5, [](int index) -> double {
      static std::filesystem::path folder;
      if (index == 0) {
        folder = NewFolder();
        return static_cast<double>(ResidentKiB());
      }
      auto& app = Tracker::AppState::Get();
      if (index == 1) {
        // No loader: the state below stands for a loaded, registered installation.
        static NoWorkItems noWork;
        Platform::ThreadPool::SetForTesting(&noWork);
        Tracker::App::Start(SettingsIn(folder));
        auto loaded = std::make_shared<Tracker::Config::ConfigurationObj>();
        loaded->Update([](Tracker::Config::ConfigurationValues& v) {
          v.FTFlag = 1;
          v.FeatureWhitelist = {"Save"};
          v.FileSizeThresholdKB = 1 << 30;
          v.LastSync = Platform::Clock::Current().Now();  // just synced: no sync is due meanwhile
        });
        {
          std::lock_guard sessions(app.sessionsLock);
          app.appSessionInfo = std::make_unique<Tracker::SessionInfo>(Platform::Clock::Current().Now(), 0);
        }
        app.SetConfigObj(loaded);
        return static_cast<double>(ResidentKiB());
      }
      auto& writer = Tracker::Tracking::SharedEventWriter();
      if (index == 2) {
        for (int i = 1; i <= 1'000'000; ++i) {
          Tracker::App::EventTrack("Save");
          if (i % 100'000 == 0) writer.WaitIdle(std::chrono::seconds(120));
        }
        writer.WaitIdle(std::chrono::seconds(120));
        // The writer gives its spare chunks and the heap's free pages back
        // once it has been quiet for its active window.
        std::this_thread::sleep_for(Tracker::EventWriter::kActiveWindow + std::chrono::milliseconds(300));
        const double after = static_cast<double>(ResidentKiB());
        const auto lines = Platform::FileSize((folder / "qwlog.log").string());
        std::fprintf(stderr, "event log after a million events: %llu bytes, %llu dropped\n",
                     static_cast<unsigned long long>(lines), static_cast<unsigned long long>(writer.DroppedTotal()));
        return after;
      }
      if (index == 3) return static_cast<double>(writer.DroppedTotal());
      Tracker::App::Stop(false);
      const double after = static_cast<double>(ResidentKiB());
      std::filesystem::remove_all(folder);
      return after;
    });
  }
  if (kib.size() == 5) {
    state.counters["floor_before_library_KiB"] = kib[0];
    state.counters["after_start_KiB"] = kib[1];
    state.counters["after_1M_events_KiB"] = kib[2];
    state.counters["flood_dropped"] = kib[3];
    state.counters["after_stop_KiB"] = kib[4];
  }
}

}  // namespace

BENCHMARK(BM_Floor_StartWork)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppStart_HostThread)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
