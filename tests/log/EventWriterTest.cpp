#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "log/EventLogFixture.h"
#include "log/EventWriter.h"

namespace Quenwick::Testing {
namespace {

using Tracker::CustomEvent;
using Tracker::EventJob;
using Tracker::EventWriter;

// Records the lines it runs; can be held shut so that the queue fills up.
class RecordingRunner {
 public:
  void Run(EventJob& job) {
    std::unique_lock lock(guard);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    lines.push_back(std::get<CustomEvent>(job).evnt);
  }
  void Hold() {
    std::lock_guard lock(guard);
    open = false;
  }
  void Release() {
    std::lock_guard lock(guard);
    open = true;
    changed.notify_all();
  }
  void WaitEntered(int count) {
    std::unique_lock lock(guard);
    changed.wait(lock, [&] { return entered >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(guard);
    return lines;
  }

 private:
  std::mutex guard;
  std::condition_variable changed;
  bool open = true;
  int entered = 0;
  std::vector<std::string> lines;
};

class EventWriterTest : public EventLogTest {
 protected:
  std::unique_ptr<EventWriter> MakeWriter(EventWriter::Limits limits) {
    return std::make_unique<EventWriter>(limits, [this](EventJob& job) { runner.Run(job); });
  }
  RecordingRunner runner;
};

TEST_F(EventWriterTest, RunsJobsInTheOrderOfHandingOverAcrossQuietSpells) {
  auto writer = MakeWriter({});
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back(std::to_string(i));
    ASSERT_TRUE(writer->Enqueue(CustomEvent(expected.back())));
  }
  ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
  // Past the active window the writer sleeps without a time limit: the next
  // job must wake it. Its going to sleep shows nowhere, so the test lets the
  // window pass, with a margin for the writer's own last look.
  std::this_thread::sleep_for(EventWriter::kActiveWindow + std::chrono::milliseconds(200));
  expected.push_back("after a quiet spell");
  ASSERT_TRUE(writer->Enqueue(CustomEvent(expected.back())));
  ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(runner.Lines(), expected);
}

TEST_F(EventWriterTest, AFullQueueDropsCountsAndReportsHowManyOnceThereIsRoom) {
  auto writer = MakeWriter({.maxJobs = 4, .maxBytes = 1u << 20});
  runner.Hold();
  ASSERT_TRUE(writer->Enqueue(CustomEvent("first")));
  runner.WaitEntered(1);  // the writer is busy with "first"; the queue is empty
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(writer->Enqueue(CustomEvent("kept " + std::to_string(i))));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(writer->Enqueue(CustomEvent("dropped")));
  EXPECT_EQ(writer->DroppedTotal(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.File(Tracker::FileHandler::kDebugFile)));

  runner.Release();
  ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
  EXPECT_THAT(runner.Lines(), ::testing::ElementsAre("first", "kept 0", "kept 1", "kept 2", "kept 3"));
  ASSERT_TRUE(WaitUntil([&] { return DebugLines().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_THAT(DebugLines()[0],
              ::testing::HasSubstr(":> Method: App.EventTrack :> Error Message: 3 event(s) dropped: the event queue "
                                   "was full (at most 4 events or 1 MiB waiting)"));
}

TEST_F(EventWriterTest, ATextLargerThanTheByteLimitIsDroppedAndReportedEvenWhenNothingElseWaits) {
  auto writer = MakeWriter({.maxJobs = 100, .maxBytes = 1u << 20});
  EXPECT_FALSE(writer->Enqueue(CustomEvent(std::string(2u << 20, 'x'))));
  ASSERT_TRUE(WaitUntil([&] { return DebugLines().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_THAT(DebugLines()[0], ::testing::HasSubstr("1 event(s) dropped"));
  EXPECT_TRUE(runner.Lines().empty());
}

TEST_F(EventWriterTest, DestructionRunsWhatWasHandedOver) {
  auto writer = MakeWriter({});
  for (int i = 0; i < 100; ++i) writer->Enqueue(CustomEvent(std::to_string(i)));
  writer.reset();
  EXPECT_EQ(runner.Lines().size(), 100u);
}

}  // namespace
}  // namespace Quenwick::Testing
