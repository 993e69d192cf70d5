// Many processes with many threads report into one data folder while syncs run
// against the real server: every event arrives exactly once, either in the
// local log or at the server, and every line is whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>

#include "reliability/ReliabilityFixture.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;

constexpr int kProcesses = 8;
constexpr int kThreads = 8;

// Each host thread pauses after each event, so that the eight hosts together
// report at about half the rate at which one shared log takes lines on a
// small machine: a host that floods its queue loses events by design (the
// flood policy, which the test accounts for), and a queue still long at Stop
// would outlast Stop's bounded wait.
constexpr int kPauseMs = 8;

// 2,000 events per thread in CI (16 s of reporting per host);
// QW_RELIABILITY_EVENTS=10000 gives the full run (80 s).
int EventsPerThread() {
  const char* text = std::getenv("QW_RELIABILITY_EVENTS");
  return text != nullptr ? std::atoi(text) : 2000;
}

TEST(Load, ProcessesAndThreadsLoseNoEventWhileSyncsRun) {
  const int events = EventsPerThread();
  TempDir serverData;
  TempDir client;
  // Logs large enough that the size limit never drops an event: counts are exact.
  ASSERT_EQ(RunAdmin(serverData.Path(), {"set", kHostProduct, "filesizethreshold", "1048576"}), 0);
  std::string names;
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) names += "p" + std::to_string(p) + "-t" + std::to_string(t) + ";";
  }
  ASSERT_TRUE(TrackFeatures(serverData.Path(), names));
  QwServer server(ServerSettings(serverData.Path(), 0, {"--max-log", "1073741824", "--max-body", "1073741824"}));

  // Staggered, so that each host's closing sync runs while the others still write.
  std::vector<std::future<HostRun>> hosts;
  for (int p = 0; p < kProcesses; ++p) {
    hosts.push_back(std::async(std::launch::async, [&, p] {
      std::this_thread::sleep_for(p * 150ms);
      return RunHost({"load", server.CallHomeUrl(), client.Folder(), "p" + std::to_string(p), std::to_string(kThreads),
                      std::to_string(events), std::to_string(kPauseMs)},
                     240s);
    }));
  }
  for (int p = 0; p < kProcesses; ++p) {
    const HostRun run = hosts[static_cast<std::size_t>(p)].get();
    EXPECT_EQ(run.exitCode, 0) << "host " << p << " crashed, failed or hung: " << Described(run, client.Folder());
    EXPECT_TRUE(run.Printed("stopped")) << "host " << p;
  }

  const LocalLog local = ReadLocalLog(client.Folder());
  EXPECT_TRUE(local.tornLines.empty()) << local.tornLines.size() << " torn, first: " << local.tornLines.front();
  EXPECT_FALSE(local.reachedLimit);
  const ServerRecord atServer = ReadServerRecord(serverData.Path());
  EXPECT_EQ(atServer.badLines, 0) << "the server received lines it cannot read";
  EXPECT_EQ(atServer.installations, 1) << "the hosts share one installation";
  EXPECT_GE(atServer.uploads, 1);

  // The flood policy may drop events that a host reports faster than they can
  // be written; it says how many. Nothing else may go missing or arrive twice.
  const long dropped = DroppedEvents(client.Folder());
  long arrived = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      const std::string name = "p" + std::to_string(p) + "-t" + std::to_string(t);
      std::vector<long> values;
      for (const auto* source : {&local.events, &atServer.events}) {
        const auto found = source->find(name);
        if (found != source->end()) values.insert(values.end(), found->second.begin(), found->second.end());
      }
      const std::set<long> distinct(values.begin(), values.end());
      EXPECT_EQ(distinct.size(), values.size()) << name << ": an event arrived twice";
      arrived += static_cast<long>(values.size());
      if (dropped == 0) {
        EXPECT_TRUE(EachValueOnce(values, events)) << name << ": " << values.size() << " arrived";
      }
    }
  }
  // A drop report counts every line given up, the stop lines of a closing sync
  // whose wait ran out among them: each missing event is in a report, and no
  // event arrived that was not tracked.
  const long tracked = static_cast<long>(kProcesses) * kThreads * events;
  EXPECT_LE(arrived, tracked);
  EXPECT_LE(tracked - arrived, dropped) << "events went missing without a drop report";
  RecordProperty("dropped_by_flood_policy", static_cast<int>(dropped));

  EXPECT_TRUE(StoredClientId(client.Folder()).has_value()) << "qwconfig.xml no longer reads back";
  EXPECT_TRUE(HeldHostMutexes(10s).empty());
}

}  // namespace
}  // namespace Quenwick::Testing
