#ifndef QUENWICK_LOG_EVENT_WRITER_H
#define QUENWICK_LOG_EVENT_WRITER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "log/Events.h"
#include "log/JobRecord.h"

namespace Quenwick::Tracker {

// One thread that owns a bounded queue of event jobs and runs them in the order
// in which they were handed over, so that the lines of this process reach the
// log in the order the host reported them.
//
// Handing over never blocks and, in steady use, makes no system call: the
// queue's lock is held only for a short copy into a chunk or a take of the
// whole queue, and the writer is woken only when it has been idle for a while and
// sleeps without a time limit; while events flow it looks for work every
// kPollPeriod.
//
// The queue is a list of chunks of kChunkBytes that hold each job as a record:
// a small header, then its texts, back to back. A job costs the bytes it
// needs (a short event about fifty), so handing a flood over moves few cache
// lines between the host's core and the writer's; nothing is ever moved or
// reallocated under the lock (a chunk is allocated outside it, its pages
// touched there; a job too long to copy under the lock gets a chunk of its
// own, filled outside it), and drained chunks go to a free list for the next
// burst. The writer runs each job from its record where it lies. Once the
// writer has been quiet for kActiveWindow after a flood, the free list keeps
// kSpareChunks and the heap's free pages go back to the system, so the
// process's memory returns to about where it was.
//
// Flood policy: a host that reports faster than lines can be written fills the
// queue up to maxJobs jobs or maxBytes (the queued chunks, which hold the
// texts). Jobs handed over beyond that are dropped and counted; once the
// writer has emptied the queue again it writes one diagnostic line, labelled
// "App.EventTrack", that says how many were dropped. Memory thus stays bounded
// whatever the host does, and no job is lost without being counted:
// DropQueued counts those a bounded wait at Stop leaves behind.
class EventWriter {
 public:
  struct Limits {
    std::size_t maxJobs = 65536;
    std::size_t maxBytes = 4u << 20;
  };
  // Runs one job, given as its record in the queue (JobRecord::View::Job
  // copies it out).
  using Runner = std::function<void(const JobRecord::View&)>;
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
  bool Enqueue(const EventJob& job) noexcept;
  // The same for a custom event, its texts copied from the host's own.
  bool Enqueue(const EventTrackView& event) noexcept;
  // Waits until every job handed over so far has run, at most `timeout`; false
  // when time ran out (or when called on the writer's own thread).
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Gives up the jobs not yet run: those still queued, and the rest of the
  // batch being run once its current job ends. Each is counted as dropped and
  // said in a diagnostic line (the queued ones at once, on the caller's thread),
  // so that a host that exits after a wait ran out loses none uncounted.
  void DropQueued() noexcept;
  // Jobs dropped since the writer started.
  std::uint64_t DroppedTotal() const;
  // The bytes the queue holds now (its chunks, which hold the texts), and the
  // drained chunks kept for reuse.
  std::size_t QueuedBytes() const;
  std::size_t SpareChunks() const;
  // On a writer's thread: the number of the batch being run (from 1), so that
  // jobs can share work done once per batch; 0 on any other thread.
  static std::uint64_t BatchOnThisThread();

  static constexpr std::chrono::milliseconds kPollPeriod{1};
  static constexpr std::chrono::milliseconds kActiveWindow{1000};
  // The size of a chunk, the longest record copied into one under the lock,
  // and the chunks kept for reuse once quiet.
  static constexpr std::size_t kChunkBytes = 32 * 1024;
  static constexpr std::size_t kInlineRecordBytes = 2 * 1024;
  static constexpr std::size_t kSpareChunks = 4;

 private:
  struct Chunk {
    explicit Chunk(std::size_t capacity);
    std::unique_ptr<std::byte[]> bytes;
    std::size_t capacity;
    std::size_t used = 0;
    std::unique_ptr<Chunk> next;
  };
  // A list of chunks, first to last.
  struct ChunkList {
    std::unique_ptr<Chunk> first;
    Chunk* last = nullptr;
    std::size_t chunks = 0;

    void PushBack(std::unique_ptr<Chunk> chunk) {
      Chunk* added = chunk.get();
      (last != nullptr ? last->next : first) = std::move(chunk);
      last = added;
      ++chunks;
    }
    // The first chunk; the list must not be empty.
    std::unique_ptr<Chunk> PopFront() {
      std::unique_ptr<Chunk> chunk = std::move(first);
      first = std::move(chunk->next);
      if (--chunks == 0) last = nullptr;
      return chunk;
    }
  };

  bool EnqueueRecord(const JobRecord::Fields& record) noexcept;
  void Loop();
  static std::unique_ptr<Chunk> NewChunk(std::size_t capacity);
  void Report(std::uint64_t dropped, const char* why) const;

  const Limits limits;
  const Runner run;
  const BatchHooks hooks;
  mutable std::mutex guard;
  std::condition_variable wake;
  std::condition_variable idle;
  ChunkList pending;
  ChunkList spare;  // drained chunks; kSpareChunks once quiet
  std::size_t pendingJobs = 0;
  std::size_t pendingBytes = 0;
  std::size_t highWaterBytes = 0;  // since the heap was last trimmed
  std::uint64_t droppedSinceReport = 0;
  std::uint64_t droppedTotal = 0;
  std::uint64_t handedOver = 0;
  std::uint64_t finished = 0;
  bool deepSleep = false;
  bool stopping = false;
  std::thread thread;
  // DropQueued asked the running batch to stop. Read before every job: on a
  // cache line of its own, away from the lock and the fields each push writes.
  alignas(64) std::atomic<bool> discardBatch{false};
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_LOG_EVENT_WRITER_H
