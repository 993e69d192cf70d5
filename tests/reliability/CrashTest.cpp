// Hosts killed with SIGKILL at random moments of their life (loading, saving
// the state, writing lines, syncing and replacing the log): the state file
// always reads back with the one client id, no line is torn, the next start
// loads, and no named mutex stays held.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "reliability/ReliabilityFixture.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;

constexpr int kEventsPerCycle = 300;

// 200 killed runs in CI; QW_RELIABILITY_KILLS sets another number.
int KilledRuns() {
  const char* text = std::getenv("QW_RELIABILITY_KILLS");
  return text != nullptr ? std::atoi(text) : 200;
}

TEST(Crash, HostsKilledAtRandomMomentsLeaveEverythingReadable) {
  TempDir serverData;
  TempDir client;
  ASSERT_TRUE(TrackFeatures(serverData.Path(), "cycle"));
  QwServer server(ServerSettings(serverData.Path()));
  const std::vector<std::string> cycle = {"cycle", server.CallHomeUrl(), client.Folder(), "cycle",
                                          std::to_string(kEventsPerCycle)};

  // One undisturbed run registers, a second tells how long a whole cycle takes.
  const HostRun first = RunHost(cycle, 120s);
  ASSERT_EQ(first.exitCode, 0) << Described(first, client.Folder());
  const auto start = std::chrono::steady_clock::now();
  const HostRun second = RunHost(cycle, 120s);
  ASSERT_EQ(second.exitCode, 0) << Described(second, client.Folder());
  const auto cycleTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const auto clientId = StoredClientId(client.Folder());
  ASSERT_TRUE(clientId.has_value() && !clientId->empty());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> moment(0, cycleTime.count());
  const int kills = KilledRuns();
  int killedWhileRunning = 0;
  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE("killed run " + std::to_string(run));
    {
      ChildProcess host(HostCommand(cycle));
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      host.Kill(SIGKILL);
      const int status = host.Wait(30s);
      ASSERT_TRUE(status == -SIGKILL || status == 0) << "host ended with " << status;
      if (status == -SIGKILL) ++killedWhileRunning;
    }
    EXPECT_EQ(StoredClientId(client.Folder()), clientId) << "qwconfig.xml torn or the installation registered anew";
    const LocalLog log = ReadLocalLog(client.Folder());
    ASSERT_TRUE(log.tornLines.empty()) << "torn line: " << log.tornLines.front();
    ASSERT_TRUE(HeldHostMutexes(10s).empty()) << "a killed host left a named mutex held";
  }
  // How many kills hit a running host depends on the machine's load; none at all
  // would mean the test tested nothing.
  EXPECT_GT(killedWhileRunning, 0);
  RecordProperty("killed_while_running", killedWhileRunning);

  // The next start recovers: it loads, writes and syncs as before.
  const HostRun after = RunHost(cycle, 120s);
  EXPECT_EQ(after.exitCode, 0) << Described(after, client.Folder());
  EXPECT_TRUE(after.Printed("stopped"));
  EXPECT_EQ(StoredClientId(client.Folder()), clientId);
  const ServerRecord atServer = ReadServerRecord(serverData.Path());
  EXPECT_EQ(atServer.installations, 1) << "a killed host caused a new registration";
  EXPECT_EQ(atServer.badLines, 0) << "an upload carried a torn line";
  EXPECT_TRUE(ReadLocalLog(client.Folder()).tornLines.empty());
  // A save cut short leaves its temporary file; the next save of the file clears it.
  for (const auto& entry : std::filesystem::directory_iterator(client.Folder())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("qwconfig.xml.")) << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace Quenwick::Testing
