#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <thread>

#include "log/EventLogFixture.h"

namespace Quenwick::Testing {
namespace {

using Tracker::EventLog;
using Tracker::FileHandler;

constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kLinesEach = 300;

// Several processes with several threads each write one log that none of them
// has created yet: exactly one header, every line whole, none lost.
TEST_F(EventLogTest, ProcessesAndThreadsShareOneLogWithoutTornOrLostLines) {
  // No mutex of this name has been opened in this process: each child opens
  // its own lock, as an unrelated process would.
  Tracker::AppState::Get().SetHashedFilePath("-evt-mp-" + Platform::NewGuidText().substr(0, 8));
  std::vector<std::thread> launchers;
  std::vector<int> exits(kProcesses, -1);
  for (int p = 0; p < kProcesses; ++p) {
    launchers.emplace_back([p, &exits] {
      exits[static_cast<std::size_t>(p)] = RunInChild([p] {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
          writers.emplace_back([p, t] {
            for (int i = 0; i < kLinesEach; ++i) {
              EventLog::LogEvent("E :> 0010 :> p" + std::to_string(p) + "-t" + std::to_string(t) + "-" +
                                     std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), 'w') + " ",
                                 std::nullopt);
            }
          });
        }
        for (auto& w : writers) w.join();
        return 0;
      });
    });
  }
  for (auto& l : launchers) l.join();
  EXPECT_THAT(exits, ::testing::Each(0));

  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "2013-06-01T14:05:09 :> 1");
  const std::regex shape(R"(2013-06-01T14:05:09 :> S1 :> 0 :> 0010 :> (p\d-t\d-\d+) (w*) )");
  std::set<std::string> seen;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << "torn line " << i << ": " << lines[i];
    const int n = std::stoi(match[1].str().substr(match[1].str().rfind('-') + 1));
    EXPECT_EQ(match[2].length(), n % 97) << lines[i];
    EXPECT_TRUE(seen.insert(match[1].str()).second) << "line written twice: " << lines[i];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kThreads * kLinesEach));
  EXPECT_EQ(lines.size(), seen.size() + 1) << "a second header would mean a log was replaced";
}

}  // namespace
}  // namespace Quenwick::Testing
