#ifndef QUENWICK_LOG_EVENT_WRITER_H
#define QUENWICK_LOG_EVENT_WRITER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "log/Events.h"
#include "platform/Clock.h"

namespace Quenwick::Tracker {

// A custom event for its work item; withSession picks the multi-session one.
struct EventTrackJob {
  EventTrackInfo info;
  bool withSession = false;
};
// A multi-session host's session start: the record is created when the writer
// reaches the job, so that a stop queued earlier for the same id cannot remove it.
struct SessionStartJob {
  std::string sessionID;
  Platform::Instant startTime;
  std::int64_t seq = 0;
};
using EventJob = std::variant<CustomEvent, EventTrackJob, SessionStartJob>;

// One thread that owns a bounded queue of event jobs and runs them in the order
// in which they were handed over, so that the lines of this process reach the
// log in the order the host reported them.
//
// Handing over never blocks and, in steady use, makes no system call: the
// queue's lock is held only for a push or a swap of the whole batch, and the
// writer is woken only when it has been idle for a while and sleeps without a
// time limit; while events flow it looks for work every kPollPeriod.
//
// Flood policy: a host that reports faster than lines can be written fills the
// queue up to maxJobs jobs or maxBytes of text. Jobs handed over beyond that
// are dropped and counted; once the writer has emptied the queue again it
// writes one diagnostic line, labelled "App.EventTrack", that says how many
// were dropped. Memory thus stays bounded whatever the host does.
class EventWriter {
 public:
  struct Limits {
    std::size_t maxJobs = 65536;
    std::size_t maxBytes = 16u << 20;
  };
  using Runner = std::function<void(EventJob&)>;
  // Run on the writer's thread around each batch, e.g. to hold a file across
  // its jobs; `ends` runs before the batch's jobs count as done (WaitIdle).
  struct BatchHooks {
    std::function<void()> begins;
    std::function<void()> ends;
  };

  // `run` executes one job on the writer's thread and catches its own failures.
  EventWriter(Limits limits, Runner run, BatchHooks hooks = {});
  // Lets the thread finish the queued jobs and joins it.
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // False when the job was dropped because the queue is full.
  bool Enqueue(EventJob job) noexcept;
  // Waits until every job handed over so far has run, at most `timeout`; false
  // when time ran out (or when called on the writer's own thread).
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Jobs dropped since the writer started.
  std::uint64_t DroppedTotal() const;
  // On a writer's thread: the number of the batch being run (from 1), so that
  // jobs can share work done once per batch; 0 on any other thread.
  static std::uint64_t BatchOnThisThread();

  static constexpr std::chrono::milliseconds kPollPeriod{1};
  static constexpr std::chrono::milliseconds kActiveWindow{1000};

 private:
  void Loop();
  static std::size_t BytesOf(const EventJob& job);

  const Limits limits;
  const Runner run;
  const BatchHooks hooks;
  mutable std::mutex guard;
  std::condition_variable wake;
  std::condition_variable idle;
  std::vector<EventJob> pending;
  std::vector<EventJob> spare;  // the last batch's storage, reused to avoid allocations
  std::size_t pendingBytes = 0;
  std::uint64_t droppedSinceReport = 0;
  std::uint64_t droppedTotal = 0;
  std::uint64_t handedOver = 0;
  std::uint64_t finished = 0;
  bool deepSleep = false;
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_EVENT_WRITER_H
