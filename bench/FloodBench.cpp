// The library under a flood of events, each figure beside a floor measured in
// the same run: CPU per million persisted lines (every thread of the process,
// the median of three runs) beside a batched writer, alone and behind a
// hand-over from the host's thread like the library's, and over the batched
// writer's in pairs of runs side by side; the pool's share of that CPU;
// system calls per persisted line, paced and in a flood, beside the per-line
// writer; EventTrack's p99.9 and maximum in a back-to-back burst beside a
// locked push.
//
// Each measurement runs in a fresh process of this program (App's state is per
// process); the system calls are counted by running that process under
// `strace -f -c`, which sees every thread. Without strace those rows stay empty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/TrackingInternals.h"
#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/ThreadPool.h"
#include "quenwick/App.h"

namespace {

using namespace Quenwick;
using Clock = std::chrono::steady_clock;

constexpr int kFloodEvents = 1'000'000;
constexpr int kFloodBurst = 10'000;  // within the queue's bound: a flood that drops nothing
constexpr int kPacedEvents = 20'000;
constexpr auto kPacedGap = std::chrono::microseconds(100);
const char* const kLine = "2013-06-01T14:05:09 :> bench-session :> 0 :> 0010 :> Save \r\n";

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::filesystem::path NewFolder() {
  auto folder = std::filesystem::temp_directory_path() / ("qwbench-flood-" + Platform::NewGuidText().substr(0, 8));
  std::filesystem::create_directories(folder);
  return folder;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ThreadCpuSeconds(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The ids of the pool's threads: one item per thread, held until all have come.
std::vector<long> PoolThreadIds() {
  std::mutex guard;
  std::vector<long> ids;
  std::latch all(Platform::ThreadPool::kThreads);
  for (unsigned i = 0; i < Platform::ThreadPool::kThreads; ++i) {
    Platform::ThreadPool::Shared().Post([&] {
      {
        std::lock_guard lock(guard);
        ids.push_back(static_cast<long>(syscall(SYS_gettid)));
      }
      all.arrive_and_wait();
    });
  }
  all.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(guard);
  return ids;
}

// A loaded, registered installation that writes every "Save" event and whose
// sync is not due, with its state file on disk (the threshold check reads it).
std::filesystem::path LoadedInstallation() {
  const auto folder = NewFolder();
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
    v.FeatureList = {Tracker::Config::Feature("Save", false)};
    v.FileSizeThresholdKB = 1 << 30;
    v.LastSync = Platform::Clock::Current().Now();
  });
  app.SetConfigObj(state);
  Tracker::Config::Configuration::SaveConfig(*state);
  std::lock_guard sessions(app.sessionsLock);
  app.appSessionInfo = std::make_unique<Tracker::SessionInfo>(Platform::Clock::Current().Now(), 0);
  return folder;
}

std::uint64_t LinesIn(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::uint64_t lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines > 0 ? lines - 1 : 0;  // the header
}

// ---- the child processes: each prints "key value" lines on stdout ----

int FloodChild(bool paced) {
  const auto folder = LoadedInstallation();
  const auto pool = PoolThreadIds();
  auto& writer = Tracker::Tracking::SharedEventWriter();
  const long host = static_cast<long>(syscall(SYS_gettid));
  const double cpuBefore = ProcessCpuSeconds();
  const double hostBefore = ThreadCpuSeconds(host);
  double poolBefore = 0;
  for (long tid : pool) poolBefore += ThreadCpuSeconds(tid);
  const auto start = Clock::now();
  if (paced) {
    auto next = Clock::now();
    for (int i = 0; i < kPacedEvents; ++i) {
      Tracker::App::EventTrack("Save", std::nullopt);
      next += kPacedGap;
      std::this_thread::sleep_until(next);
    }
  } else {
    for (int i = 0; i < kFloodEvents; i += kFloodBurst) {
      for (int j = 0; j < kFloodBurst; ++j) Tracker::App::EventTrack("Save", std::nullopt);
      writer.WaitIdle(std::chrono::seconds(120));
    }
  }
  writer.WaitIdle(std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  double poolCpu = -poolBefore;
  for (long tid : pool) poolCpu += ThreadCpuSeconds(tid);
  const double hostCpu = ThreadCpuSeconds(host) - hostBefore;
  const auto lines = LinesIn(folder / Tracker::FileHandler::kLogFile);
  std::printf("lines %llu\nseconds %f\ncpu %f\nhost_cpu %f\npool_cpu %f\ndropped %llu\n",
              static_cast<unsigned long long>(lines), seconds, cpu, hostCpu, poolCpu,
              static_cast<unsigned long long>(writer.DroppedTotal()));
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  _exit(0);
}

// A floor's line: formatted with the time and gathered; 64 KiB are appended
// at a time with one open-append-close.
void AddFloorLine(std::string& batch, const std::string& path, std::string_view text) {
  batch += Platform::FormatSortable(Platform::Clock::Current().Now());
  batch += " :> bench-session :> 0 :> 0010 :> ";
  batch += text;
  batch += " \r\n";
  if (batch.size() >= 64 * 1024) {
    Platform::AppendToFile(path, batch);
    batch.clear();
  }
}

// The batched writer floor: every line as AddFloorLine has it.
int BatchedFloorChild() {
  const auto folder = NewFolder();
  const std::string path = (folder / "floor.log").string();
  Platform::OverwriteFile(path, "2013-06-01T14:05:09 :> 1\r\n");
  const double cpuBefore = ProcessCpuSeconds();
  std::string batch;
  for (int i = 0; i < kFloodEvents; ++i) AddFloorLine(batch, path, "Save");
  if (!batch.empty()) Platform::AppendToFile(path, batch);
  std::printf("lines %d\ncpu %f\n", kFloodEvents, ProcessCpuSeconds() - cpuBefore);
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  _exit(0);
}

// The same writer behind the hand-over the library has to make: the host's
// thread pushes each event's texts under a mutex into a deque, in the flood's
// bursts, and waits for each burst to be written; a writer thread that looks
// for work every millisecond takes the whole queue at once and writes each
// line as AddFloorLine does. All threads' CPU counts.
int HandOverFloorChild() {
  struct Item {
    std::string group, text;
  };
  const auto folder = NewFolder();
  const std::string path = (folder / "floor.log").string();
  Platform::OverwriteFile(path, "2013-06-01T14:05:09 :> 1\r\n");
  std::mutex guard;
  std::condition_variable written;
  std::deque<Item> items;
  std::uint64_t pushed = 0, done = 0;
  bool stopping = false;
  const double cpuBefore = ProcessCpuSeconds();
  std::thread writer([&] {
    std::string batch;
    for (;;) {
      std::deque<Item> taken;
      {
        std::unique_lock lock(guard);
        if (items.empty()) {
          if (stopping) break;
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        taken.swap(items);
      }
      for (const Item& item : taken) AddFloorLine(batch, path, item.text);
      if (!batch.empty()) Platform::AppendToFile(path, batch);
      batch.clear();
      {
        std::lock_guard lock(guard);
        done += taken.size();
      }
      written.notify_all();
    }
  });
  for (int i = 0; i < kFloodEvents; i += kFloodBurst) {
    for (int j = 0; j < kFloodBurst; ++j) {
      Item item{std::string(), std::string("Save")};
      std::lock_guard lock(guard);
      items.push_back(std::move(item));
      ++pushed;
    }
    std::unique_lock lock(guard);
    written.wait(lock, [&] { return done == pushed; });
  }
  {
    std::lock_guard lock(guard);
    stopping = true;
  }
  writer.join();
  std::printf("lines %d\ncpu %f\n", kFloodEvents, ProcessCpuSeconds() - cpuBefore);
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  _exit(0);
}

// The per-line floor, in the fewest system calls: open, read the first line,
// close; open for appending, write one line, close.
int PerLineFloorChild() {
  const auto folder = NewFolder();
  const std::string path = (folder / "floor.log").string();
  Platform::OverwriteFile(path, "2013-06-01T14:05:09 :> 1\r\n");
  constexpr int kLines = 5'000;
  const std::size_t length = std::strlen(kLine);
  char header[512];
  const auto start = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, header, sizeof header) <= 0) _exit(1);
    close(fd);
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || write(fd, kLine, length) != static_cast<ssize_t>(length)) _exit(1);
    close(fd);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("lines %d\nseconds %f\n", kLines, seconds);
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  _exit(0);
}

// ---- the parent's side ----

struct ChildResult {
  std::vector<std::pair<std::string, double>> values;
  double syscalls = -1;  // under strace only
  double Get(const std::string& key) const {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return 0;
  }
};

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Runs this program as `mode`, under `strace -f -c` when counting.
ChildResult RunChild(const std::string& mode, bool countSyscalls) {
  ChildResult result;
  const auto folder = NewFolder();
  const std::string out = (folder / "out.txt").string();
  const std::string counts = (folder / "strace.txt").string();
  std::string command = countSyscalls ? "strace -f -c -o '" + counts + "' " : std::string();
  command += "'" + Self() + "' --child=" + mode + " > '" + out + "'";
  if (std::system(command.c_str()) != 0) {
    std::filesystem::remove_all(folder);
    return result;
  }
  std::ifstream values(out);
  std::string key;
  double value = 0;
  while (values >> key >> value) result.values.emplace_back(key, value);
  if (countSyscalls) {
    // The summary's rows: "% time, seconds, usecs/call, calls, [errors,] name".
    // The paced host's own sleeps are no cost of the library's and are left out.
    std::ifstream summary(counts);
    std::string line;
    double calls = 0;
    bool any = false;
    while (std::getline(summary, line)) {
      std::istringstream fields(line);
      std::vector<std::string> parts;
      std::string part;
      while (fields >> part) parts.push_back(part);
      if (parts.size() < 5 || parts.back() == "total" || parts.back() == "clock_nanosleep") continue;
      if (parts[0].find_first_not_of("0123456789.") != std::string::npos) continue;  // the heading
      calls += std::stod(parts[3]);
      any = true;
    }
    if (any) result.syscalls = calls;
  }
  std::filesystem::remove_all(folder);
  return result;
}

// CPU figures on a shared machine swing from run to run: the library and
// each floor run kCpuRuns times in a fresh process, and the run of median
// CPU per line stands (all of its values, so that they belong together).
constexpr int kCpuRuns = 3;

double CpuPerLine(const ChildResult& r) { return r.Get("cpu") / r.Get("lines"); }

ChildResult MedianCpuRun(const std::string& mode) {
  std::vector<ChildResult> runs;
  for (int i = 0; i < kCpuRuns; ++i) {
    ChildResult r = RunChild(mode, false);
    if (r.Get("lines") <= 0) return r;  // a failed run fails the figure
    runs.push_back(std::move(r));
  }
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return CpuPerLine(a) < CpuPerLine(b); });
  return runs[runs.size() / 2];
}

void BM_Flood_CpuAndPool(benchmark::State& state) {
  ChildResult r;
  for (auto _ : state) r = MedianCpuRun("flood");
  const double lines = r.Get("lines");
  if (lines <= 0) return state.SkipWithError("the flood child failed");
  state.counters["cpu_s_per_M_lines"] = r.Get("cpu") / lines * 1e6;
  state.counters["pool_cpu_share_pct"] = r.Get("cpu") > 0 ? 100.0 * r.Get("pool_cpu") / r.Get("cpu") : 0;
  state.counters["host_thread_cpu_s_per_M_lines"] = r.Get("host_cpu") / lines * 1e6;
  state.counters["lines_per_s"] = lines / r.Get("seconds");
  state.counters["dropped"] = r.Get("dropped");
}

// The flood's CPU per line over the batched floor's, each pair run one right
// after the other so that both see the machine in the same state; the median
// of kCpuRuns pairs.
void BM_Flood_CpuOverBatchedFloor(benchmark::State& state) {
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int i = 0; i < kCpuRuns; ++i) {
      const ChildResult floor = RunChild("floor-batched", false);
      const ChildResult flood = RunChild("flood", false);
      if (floor.Get("lines") <= 0 || flood.Get("lines") <= 0 || floor.Get("cpu") <= 0) {
        return state.SkipWithError("a child failed");
      }
      ratios.push_back(CpuPerLine(flood) / CpuPerLine(floor));
    }
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["median_x"] = ratios[ratios.size() / 2];
  state.counters["min_x"] = ratios.front();
  state.counters["max_x"] = ratios.back();
}

void FloorCpuPerMillionLines(benchmark::State& state, const char* mode) {
  ChildResult r;
  for (auto _ : state) r = MedianCpuRun(mode);
  const double lines = r.Get("lines");
  if (lines <= 0) return state.SkipWithError("the floor child failed");
  state.counters["cpu_s_per_M_lines"] = r.Get("cpu") / lines * 1e6;
}

void BM_Floor_BatchedWriter(benchmark::State& state) { FloorCpuPerMillionLines(state, "floor-batched"); }
void BM_Floor_HandOverAndBatchedWriter(benchmark::State& state) { FloorCpuPerMillionLines(state, "floor-hand-over"); }

void BM_Floor_PerLineRate(benchmark::State& state) {
  ChildResult r;
  for (auto _ : state) r = RunChild("floor-per-line", false);
  if (r.Get("seconds") <= 0) return state.SkipWithError("the floor child failed");
  state.counters["lines_per_s"] = r.Get("lines") / r.Get("seconds");
}

void SyscallsPerLine(benchmark::State& state, const char* mode) {
  if (!HaveStrace()) return state.SkipWithError("strace is not installed");
  ChildResult r;
  for (auto _ : state) r = RunChild(mode, true);
  const double lines = r.Get("lines");
  if (lines <= 0 || r.syscalls < 0) return state.SkipWithError("the child under strace failed");
  state.counters["syscalls_per_line"] = r.syscalls / lines;
  state.counters["lines"] = lines;
}

void BM_Syscalls_Flood(benchmark::State& state) { SyscallsPerLine(state, "flood"); }
void BM_Syscalls_Paced(benchmark::State& state) { SyscallsPerLine(state, "paced"); }
void BM_Floor_Syscalls_PerLine(benchmark::State& state) { SyscallsPerLine(state, "floor-per-line"); }

// ---- EventTrack in a back-to-back burst, and the locked-push floor ----

void ReportTail(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_ns"] = samples[samples.size() / 2];
  state.counters["p999_ns"] = samples[std::min(samples.size() - 1, samples.size() * 999 / 1000)];
  state.counters["max_ns"] = samples.back();
}

constexpr int kBurst = 20'000;  // about half the queue's bound

void BM_EventTrack_Burst(benchmark::State& state) {
  static const auto folder = LoadedInstallation();
  // The writer's thread and the log exist before the first timed call, as
  // they do after Start (the floor's consumer thread is up before it too).
  auto& writer = Tracker::Tracking::SharedEventWriter();
  Tracker::App::EventTrack("Save", std::nullopt);
  writer.WaitIdle(std::chrono::seconds(120));
  const auto droppedBefore = writer.DroppedTotal();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(kBurst) * 10);
  for (auto _ : state) {
    writer.WaitIdle(std::chrono::seconds(120));
    for (int i = 0; i < kBurst; ++i) {
      const auto start = Clock::now();
      Tracker::App::EventTrack("Save", std::nullopt);
      samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
  }
  writer.WaitIdle(std::chrono::seconds(120));
  ReportTail(state, samples);
  state.counters["dropped"] = static_cast<double>(writer.DroppedTotal() - droppedBefore);
}

// The floor: a mutex-guarded push of the same texts into a deque (which never
// moves its elements), drained by a thread that takes the whole queue at once.
void BM_Floor_LockedPush_Burst(benchmark::State& state) {
  struct Item {
    std::string group, text;
  };
  std::mutex guard;
  std::deque<Item> items;
  bool stopping = false;
  std::thread consumer([&] {
    for (;;) {
      std::deque<Item> taken;
      {
        std::lock_guard lock(guard);
        if (stopping && items.empty()) return;
        taken.swap(items);
      }
      benchmark::DoNotOptimize(taken);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(kBurst) * 10);
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      const auto start = Clock::now();
      Item item{std::string(), std::string("Save")};
      {
        std::lock_guard lock(guard);
        items.push_back(std::move(item));
      }
      samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard lock(guard);
    stopping = true;
  }
  consumer.join();
  ReportTail(state, samples);
}

}  // namespace

BENCHMARK(BM_Floor_BatchedWriter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_HandOverAndBatchedWriter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_CpuAndPool)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_CpuOverBatchedFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_PerLineRate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Syscalls_PerLine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Syscalls_Paced)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Syscalls_Flood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_LockedPush_Burst)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventTrack_Burst)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0) {
    const std::string mode = argv[1] + 8;
    if (mode == "flood") return FloodChild(false);
    if (mode == "paced") return FloodChild(true);
    if (mode == "floor-batched") return BatchedFloorChild();
    if (mode == "floor-hand-over") return HandOverFloorChild();
    if (mode == "floor-per-line") return PerLineFloorChild();
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
