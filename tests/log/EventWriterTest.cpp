#include <gmock/gmock.h>

#include <cmath>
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
    const std::string line = std::get<CustomEvent>(job).evnt;
    std::unique_lock lock(guard);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open && holdAt != line; });
    lines.push_back(line);
  }
  // Holds the job of this line alone (until HoldAt("")).
  void HoldAt(const std::string& line) {
    std::lock_guard lock(guard);
    holdAt = line;
    changed.notify_all();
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
  std::string holdAt;
  int entered = 0;
  std::vector<std::string> lines;
};

class EventWriterTest : public EventLogTest {
 protected:
  std::unique_ptr<EventWriter> MakeWriter(EventWriter::Limits limits) {
    return std::make_unique<EventWriter>(limits, [this](const Tracker::JobRecord::View& record) {
      EventJob job = record.Job();
      runner.Run(job);
    });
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
  // The byte limit of 1 MiB is far above these short texts, so only the limit of 4 jobs can cause
  // a drop.
  auto writer = MakeWriter({.maxJobs = 4, .maxBytes = 1u << 20});
  runner.Hold();
  ASSERT_TRUE(writer->Enqueue(CustomEvent("first")));
  runner.WaitEntered(1);  // the writer is busy with "first"; the queue is empty
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(writer->Enqueue(CustomEvent("kept " + std::to_string(i))));
  // Four jobs are waiting and "first" is still held in the runner, so each of these is refused and
  // counted. No report is written until the queue moves again.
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
  // A text of 2 MiB against a limit of 1 MiB is refused although the queue is empty. No job ever
  // runs here, so the report must not depend on one.
  EXPECT_FALSE(writer->Enqueue(CustomEvent(std::string(2u << 20, 'x'))));
  ASSERT_TRUE(WaitUntil([&] { return DebugLines().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_THAT(DebugLines()[0], ::testing::HasSubstr("1 event(s) dropped"));
  EXPECT_TRUE(runner.Lines().empty());
}

// The byte bound counts the queued chunks, which hold the texts, so a flood of
// long texts stops at the bound (short of it by less than a chunk), and a
// drained queue holds nothing.
TEST_F(EventWriterTest, TheByteBoundCountsTheChunksThatHoldTheTextsAndADrainedQueueHoldsNone) {
  constexpr std::size_t kLimit = 256u << 10;
  auto writer = MakeWriter({.maxJobs = 1u << 20, .maxBytes = kLimit});
  int ran = 0;
  // Short texts, copied into shared chunks, and long ones, each in its own.
  for (const std::size_t length : {std::size_t{1000}, EventWriter::kInlineRecordBytes + 1}) {
    runner.Hold();  // the writer waits in this round's first job: the rest stay queued
    ASSERT_TRUE(writer->Enqueue(CustomEvent("first")));
    runner.WaitEntered(++ran);
    const std::string text(length, 't');
    std::size_t kept = 0;
    while (kept < 10000 && writer->Enqueue(CustomEvent(text))) ++kept;
    EXPECT_LE(writer->QueuedBytes(), kLimit) << length;
    EXPECT_GT(writer->QueuedBytes(), kLimit - EventWriter::kChunkBytes) << length;
    EXPECT_GE(writer->QueuedBytes(), kept * length) << length;
    EXPECT_FALSE(writer->Enqueue(CustomEvent(text))) << length;

    runner.Release();
    ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
    EXPECT_EQ(writer->QueuedBytes(), 0u) << length;
    ran += static_cast<int>(kept);
  }
  EXPECT_EQ(runner.Lines().size(), static_cast<std::size_t>(ran));
}

// Every kind of job comes out of the queue as it went in, whatever its texts'
// lengths, and a job too long to copy under the lock keeps its place. Custom
// events go in twice: as a job, and as the host's view of its texts.
TEST_F(EventWriterTest, JobsComeOutAsTheyWentInAndALongOneKeepsItsPlace) {
  using Tracker::EventTrackInfo;
  using Tracker::EventTrackJob;
  using Tracker::SessionStartJob;
  std::vector<EventJob> seen;
  std::mutex guard;
  EventWriter writer({}, [&](const Tracker::JobRecord::View& record) {
    std::lock_guard lock(guard);
    seen.push_back(record.Job());
  });
  const std::string longText(EventWriter::kInlineRecordBytes + 10, 'L');
  const std::vector<EventJob> jobs = {
      CustomEvent("App Start :> 0001"),
      CustomEvent("Session Start :> 0012 :> s1 ", "s1"),
      CustomEvent("", ""),
      EventTrackJob{EventTrackInfo{"", "Save", std::nullopt, std::nullopt}, false},
      EventTrackJob{EventTrackInfo{"File", "Open", 2.5, std::string("s2")}, true},
      EventTrackJob{EventTrackInfo{"G", "T", -0.0, std::string()}, true},
      CustomEvent(longText),
      EventTrackJob{EventTrackInfo{longText, "after the long one", 1e300, std::nullopt}, false},
      SessionStartJob{"s3", Platform::Instant(Platform::Ticks(635056275090000000)), 42},
      CustomEvent("last"),
  };
  std::vector<EventJob> expected;
  for (const auto& job : jobs) {
    ASSERT_TRUE(writer.Enqueue(job));
    expected.push_back(job);
    if (const auto* event = std::get_if<EventTrackJob>(&job)) {
      ASSERT_TRUE(writer.Enqueue(Tracker::ViewOf(*event)));
      expected.push_back(job);
    }
  }
  ASSERT_TRUE(writer.WaitIdle(std::chrono::seconds(30)));
  std::lock_guard lock(guard);
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(seen[i].index(), expected[i].index()) << i;
    if (const auto* line = std::get_if<CustomEvent>(&expected[i])) {
      EXPECT_EQ(std::get<CustomEvent>(seen[i]).evnt, line->evnt) << i;
      EXPECT_EQ(std::get<CustomEvent>(seen[i]).sessionID, line->sessionID) << i;
    } else if (const auto* event = std::get_if<EventTrackJob>(&expected[i])) {
      const auto& got = std::get<EventTrackJob>(seen[i]);
      EXPECT_EQ(got.info.Group, event->info.Group) << i;
      EXPECT_EQ(got.info.CustomText, event->info.CustomText) << i;
      EXPECT_EQ(got.info.CustomValue, event->info.CustomValue) << i;
      if (event->info.CustomValue && got.info.CustomValue) {
        EXPECT_EQ(std::signbit(*got.info.CustomValue), std::signbit(*event->info.CustomValue)) << i;
      }
      EXPECT_EQ(got.info.SessionID, event->info.SessionID) << i;
      EXPECT_EQ(got.withSession, event->withSession) << i;
    } else {
      const auto& want = std::get<SessionStartJob>(expected[i]);
      const auto& got = std::get<SessionStartJob>(seen[i]);
      EXPECT_EQ(got.sessionID, want.sessionID);
      EXPECT_EQ(got.startTime, want.startTime);
      EXPECT_EQ(got.seq, want.seq);
    }
  }
}

// Many chunks and their reuse keep the order of handing over; once quiet, the
// writer keeps a few chunks only.
TEST_F(EventWriterTest, OrderHoldsAcrossChunksAndReusedChunks) {
  auto writer = MakeWriter({});
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    runner.Hold();
    const std::string mark = "round " + std::to_string(round);
    expected.push_back(mark);
    ASSERT_TRUE(writer->Enqueue(CustomEvent(mark)));
    runner.WaitEntered(static_cast<int>(expected.size()));
    // Each record takes more than 32 bytes: more chunks than are kept.
    for (std::size_t i = 0; i < EventWriter::kChunkBytes / 32 * (EventWriter::kSpareChunks + 3) + 7; ++i) {
      expected.push_back(std::to_string(round) + "." + std::to_string(i));
      ASSERT_TRUE(writer->Enqueue(CustomEvent(expected.back())));
    }
    runner.Release();
    ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
  }
  EXPECT_EQ(runner.Lines(), expected);
  // The drained chunks wait for the next burst, until the writer is quiet.
  EXPECT_GT(writer->SpareChunks(), EventWriter::kSpareChunks);
  EXPECT_TRUE(WaitUntil([&] { return writer->SpareChunks() <= EventWriter::kSpareChunks; },
                        EventWriter::kActiveWindow + std::chrono::seconds(30)));
}

// What a bounded wait leaves behind is given up and counted in a line: the
// queued jobs at once, the rest of the running batch when its job ends.
TEST_F(EventWriterTest, DropQueuedCountsTheQueuedJobsAndTheRestOfTheRunningBatch) {
  auto writer = MakeWriter({});
  runner.Hold();
  ASSERT_TRUE(writer->Enqueue(CustomEvent("running")));
  runner.WaitEntered(1);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(writer->Enqueue(CustomEvent("queued")));
  EXPECT_FALSE(writer->WaitIdle(std::chrono::milliseconds(20)));
  writer->DropQueued();
  EXPECT_EQ(writer->DroppedTotal(), 5u);
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_THAT(DebugLines()[0], ::testing::HasSubstr(":> Method: App.EventTrack :> Error Message: 5 event(s) dropped: "
                                                    "the wait for the event queue ran out"));

  // A batch of three whose first job is running: the two behind it are given up.
  for (const char* line : {"a", "b", "c"}) ASSERT_TRUE(writer->Enqueue(CustomEvent(line)));
  runner.HoldAt("a");
  runner.Release();
  runner.WaitEntered(2);  // "a" runs, "b" and "c" are behind it in its batch
  writer->DropQueued();   // nothing queued: no line of its own
  runner.HoldAt("");
  ASSERT_TRUE(writer->WaitIdle(std::chrono::seconds(30)));
  EXPECT_THAT(runner.Lines(), ::testing::ElementsAre("running", "a"));
  EXPECT_EQ(writer->DroppedTotal(), 7u);
  ASSERT_TRUE(WaitUntil([&] { return DebugLines().size() == 2; }, std::chrono::seconds(30)));
  EXPECT_THAT(DebugLines()[1], ::testing::HasSubstr("2 event(s) dropped: the wait for the event queue ran out"));
}

TEST_F(EventWriterTest, DestructionRunsWhatWasHandedOver) {
  auto writer = MakeWriter({});
  for (int i = 0; i < 100; ++i) writer->Enqueue(CustomEvent(std::to_string(i)));
  // There is no WaitIdle before this, so finding all 100 lines shows that the destructor works off
  // the queue before it returns.
  writer.reset();
  EXPECT_EQ(runner.Lines().size(), 100u);
}

}  // namespace
}  // namespace Quenwick::Testing
