// The server down, resetting, slower than the time-out, answering 5xx or junk,
// or resetting the upload after a good sync answer: every host call returns
// within the library's own waits, nothing crashes, no event is lost, and the
// next sync succeeds once the real server is back.
#include <gtest/gtest.h>

#include <functional>

#include "reliability/ReliabilityFixture.h"
#include "support/FaultHttpServer.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

using namespace std::chrono_literals;

constexpr long kEventsPerRun = 20;  // as the host's "calls" mode tracks them

// Generous ceilings, not timings: each call may spend the transport's 6000 ms
// time-out per request and the library's fixed waits (500 ms configuration
// hold, bounded queue drain at Stop), never an unbounded wait on the network.
const std::map<std::string, long> kCeilingMs = {{"EventTrack", 15000},   {"Sync", 15000},
                                                {"MessageCheck", 30000}, {"VersionCheck", 30000},
                                                {"ConnectionCheck", 30000}, {"Stop", 60000}};

struct Fault {
  const char* name;
  std::function<Reaction()> reaction;  // the fault endpoint's answer to every request
  bool uploadOnly;                     // the real server answers the sync; the upload meets the fault
};

TEST(NetworkFaults, HostCallsStayBoundedAndTheNextSyncDeliversEverything) {
  const std::vector<Fault> faults = {
      {"server down", nullptr, false},
      {"connection reset", [] { return Reaction::Reset(); }, false},
      {"slower than the time-out", [] { return Reaction::Silence(9s); }, false},
      {"5xx answer", [] { return Reaction::Answer(503, "Service Unavailable"); }, false},
      {"junk answer", [] { return Reaction::Junk(); }, false},
      {"truncated answer", [] { return Reaction::Truncated(); }, false},
      {"reset mid-upload", [] { return Reaction::Reset(); }, true},
  };
  std::string names = "recovery;";
  for (std::size_t i = 0; i < faults.size(); ++i) names += "f" + std::to_string(i) + ";";
  TempDir serverData;
  TempDir client;
  ASSERT_TRUE(TrackFeatures(serverData.Path(), names));
  auto server = std::make_unique<QwServer>(ServerSettings(serverData.Path()));
  const int port = server->Port();
  const std::string realUrl = server->CallHomeUrl();
  const HostRun registration = RunHost({"calls", realUrl, client.Folder(), "recovery"}, 120s);
  ASSERT_EQ(registration.exitCode, 0) << "registration: " << Described(registration, client.Folder());

  for (std::size_t i = 0; i < faults.size(); ++i) {
    const Fault& fault = faults[i];
    SCOPED_TRACE(fault.name);
    server.reset();  // stopped: the port refuses
    FaultHttpServer endpoint;
    std::string url = realUrl;
    if (fault.reaction) endpoint.SetDefault(fault.reaction());
    if (fault.reaction && !fault.uploadOnly) url = endpoint.Url("/kt.req");
    // The sync answer names the upload address from the public URL.
    if (fault.uploadOnly) {
      server = std::make_unique<QwServer>(ServerSettings(serverData.Path(), port, {"--public-url", endpoint.Url()}));
    }

    const HostRun run = RunHost({"calls", url, client.Folder(), "f" + std::to_string(i)}, 240s);
    EXPECT_EQ(run.exitCode, 0) << "the host crashed or hung";
    EXPECT_TRUE(run.Printed("stopped"));
    const auto times = run.CallTimes();
    for (const auto& [call, ceiling] : kCeilingMs) {
      ASSERT_TRUE(times.count(call)) << call << " never returned";
      EXPECT_LE(times.at(call), ceiling) << call << " held the host's thread";
    }
    if (fault.reaction) {
      EXPECT_FALSE(endpoint.Requests().empty()) << "the fault was never met";
    }
    server.reset();
  }

  // Back on the real server: the next sync (the recovery host's closing one)
  // delivers every event of the faulty runs, once.
  server = std::make_unique<QwServer>(ServerSettings(serverData.Path(), port));
  const HostRun recovery = RunHost({"calls", realUrl, client.Folder(), "recovery"}, 120s);
  EXPECT_EQ(recovery.exitCode, 0);
  const ServerRecord atServer = ReadServerRecord(serverData.Path());
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string tag = "f" + std::to_string(i);
    const auto found = atServer.events.find(tag);
    EXPECT_TRUE(found != atServer.events.end() && EachValueOnce(found->second, kEventsPerRun))
        << faults[i].name << ": events lost or doubled";
  }
  EXPECT_EQ(atServer.installations, 1);
  EXPECT_TRUE(ReadLocalLog(client.Folder()).tornLines.empty());
}

}  // namespace
}  // namespace Quenwick::Testing
