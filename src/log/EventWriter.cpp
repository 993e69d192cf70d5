#include "log/EventWriter.h"

#include <atomic>
#include <cstring>

#include "core/FileHandler.h"
#include "log/JobRecord.h"
#include "platform/Memory.h"

namespace Quenwick::Tracker {
namespace {

thread_local std::uint64_t batchOnThisThread = 0;
// Batches of every writer get distinct numbers.
std::atomic<std::uint64_t> batchCounter{0};

// A queue that held this much has its freed memory handed back once drained.
constexpr std::size_t kTrimAfterBytes = 1u << 20;

void RunHook(const std::function<void()>& hook) {
  if (!hook) return;
  try {
    hook();
  } catch (...) {
  }
}

}  // namespace

std::uint64_t EventWriter::BatchOnThisThread() { return batchOnThisThread; }

EventWriter::EventWriter(Limits jobLimits, Runner runner, BatchHooks batchHooks)
    : limits(jobLimits), run(std::move(runner)), hooks(std::move(batchHooks)), thread([this] { Loop(); }) {}

EventWriter::~EventWriter() {
  {
    std::lock_guard lock(guard);
    stopping = true;
  }
  wake.notify_one();
  thread.join();
}

EventWriter::Chunk::Chunk(std::size_t bytesHeld) : bytes(new std::byte[bytesHeld]), capacity(bytesHeld) {}

std::unique_ptr<EventWriter::Chunk> EventWriter::NewChunk(std::size_t capacity) {
  auto chunk = std::make_unique<Chunk>(capacity);
  // The pages are touched here, outside the lock, not by the pushes that fill them.
  std::memset(chunk->bytes.get(), 0, capacity);
  return chunk;
}

bool EventWriter::Enqueue(const EventJob& job) noexcept { return EnqueueRecord(JobRecord::FieldsOf(job)); }

bool EventWriter::Enqueue(const EventTrackView& event) noexcept { return EnqueueRecord(JobRecord::FieldsOf(event)); }

bool EventWriter::EnqueueRecord(const JobRecord::Fields& record) noexcept {
  const std::size_t size = record.size;
  bool accepted = false;
  bool wakeWriter = false;
  std::unique_ptr<Chunk> fresh;  // allocated outside the lock; freed after it when unused
  if (size > kInlineRecordBytes && size <= limits.maxBytes) {
    // Too long to copy under the lock: a chunk of its own, filled here.
    try {
      fresh = std::make_unique<Chunk>(size);
      JobRecord::Write(record, fresh->bytes.get());
      fresh->used = size;
    } catch (...) {
      fresh.reset();
    }
  }
  {
    std::unique_lock lock(guard);
    while (pendingJobs < limits.maxJobs && size <= limits.maxBytes) {
      if (size > kInlineRecordBytes) {
        if (!fresh || pendingBytes + size > limits.maxBytes) break;
        pending.PushBack(std::move(fresh));
        pendingBytes += size;
        accepted = true;
        break;
      }
      Chunk* last = pending.last;
      if (last != nullptr && last->capacity == kChunkBytes && last->capacity - last->used >= size) {
        JobRecord::Write(record, last->bytes.get() + last->used);  // a short copy into memory already held
        last->used += size;
        accepted = true;
        break;
      }
      if (pendingBytes + kChunkBytes > limits.maxBytes) break;
      std::unique_ptr<Chunk> chunk;
      if (spare.first) {
        chunk = spare.PopFront();
      } else if (fresh) {
        chunk = std::move(fresh);
      } else {
        lock.unlock();
        try {
          fresh = NewChunk(kChunkBytes);
        } catch (...) {
        }
        lock.lock();
        if (!fresh) break;
        continue;  // the queue may have changed meanwhile
      }
      pending.PushBack(std::move(chunk));
      pendingBytes += kChunkBytes;
    }
    if (accepted) {
      ++pendingJobs;
      if (pendingBytes > highWaterBytes) highWaterBytes = pendingBytes;
      ++handedOver;
    } else {
      ++droppedSinceReport;
      ++droppedTotal;
    }
    wakeWriter = deepSleep;
    deepSleep = false;
  }
  // Only a writer that went to sleep without a time limit needs the wake-up
  // (one system call after a quiet spell); a polling writer finds the job itself.
  if (wakeWriter) wake.notify_one();
  return accepted;
}

bool EventWriter::WaitIdle(std::chrono::milliseconds timeout) {
  // A job waiting here would hold up the very batch whose end it waits for.
  if (std::this_thread::get_id() == thread.get_id()) return false;
  std::unique_lock lock(guard);
  // Only jobs accepted before this call count: with 10 handed over and 7 finished it waits for 10,
  // even if more arrive.
  const std::uint64_t target = handedOver;
  return idle.wait_for(lock, timeout, [&] { return finished >= target; });
}

void EventWriter::DropQueued() noexcept {
  ChunkList dropped;  // freed outside the lock
  std::uint64_t jobs = 0;
  {
    std::lock_guard lock(guard);
    dropped = std::move(pending);
    pending = ChunkList{};
    jobs = pendingJobs;
    pendingJobs = 0;
    pendingBytes = 0;
    droppedTotal += jobs;
    finished += jobs;
    discardBatch.store(true, std::memory_order_relaxed);
  }
  idle.notify_all();
  if (jobs > 0) Report(jobs, "the wait for the event queue ran out");
}

std::uint64_t EventWriter::DroppedTotal() const {
  std::lock_guard lock(guard);
  return droppedTotal;
}

std::size_t EventWriter::QueuedBytes() const {
  std::lock_guard lock(guard);
  return pendingBytes;
}

std::size_t EventWriter::SpareChunks() const {
  std::lock_guard lock(guard);
  return spare.chunks;
}

void EventWriter::Report(std::uint64_t dropped, const char* why) const {
  FileHandler::LogError("App.EventTrack", std::to_string(dropped) + " event(s) dropped: " + why);
}

void EventWriter::Loop() {
  const std::string fullQueue = "the event queue was full (at most " + std::to_string(limits.maxJobs) + " events or " +
                                std::to_string(limits.maxBytes >> 20) + " MiB waiting)";
  auto lastWork = std::chrono::steady_clock::now();
  for (;;) {
    ChunkList batch;
    std::size_t batchJobs = 0;
    std::uint64_t dropped = 0;
    {
      std::unique_lock lock(guard);
      // Drops are reported even when nothing else is waiting.
      while (!pending.first && droppedSinceReport == 0 && !stopping) {
        if (std::chrono::steady_clock::now() - lastWork < kActiveWindow) {
          wake.wait_for(lock, kPollPeriod);
        } else if (spare.chunks > kSpareChunks || highWaterBytes >= kTrimAfterBytes) {
          // Quiet for a while after a flood: the chunks beyond a few go, and
          // the heap's free pages (the texts', the chunks') go back.
          ChunkList excess;
          while (spare.chunks > kSpareChunks) excess.PushBack(spare.PopFront());
          const bool trim = highWaterBytes >= kTrimAfterBytes;
          highWaterBytes = 0;
          lock.unlock();
          excess = ChunkList{};
          if (trim) Platform::ReturnFreeMemory();
          lock.lock();
        } else {
          deepSleep = true;
          wake.wait(lock, [&] { return !deepSleep || droppedSinceReport > 0 || stopping; });
          deepSleep = false;
        }
      }
      if (!pending.first && droppedSinceReport == 0 && stopping) return;
      batch = std::move(pending);
      pending = ChunkList{};
      batchJobs = pendingJobs;
      pendingJobs = 0;
      pendingBytes = 0;
      dropped = droppedSinceReport;
      droppedSinceReport = 0;
      discardBatch.store(false, std::memory_order_relaxed);
    }

    batchOnThisThread = ++batchCounter;
    RunHook(hooks.begins);
    std::uint64_t discarded = 0;
    for (Chunk* chunk = batch.first.get(); chunk != nullptr; chunk = chunk->next.get()) {
      for (std::size_t offset = 0; offset < chunk->used; offset += JobRecord::SizeAt(chunk->bytes.get() + offset)) {
        if (discarded > 0 || discardBatch.load(std::memory_order_relaxed)) {
          ++discarded;
          continue;
        }
        try {
          run(JobRecord::View(chunk->bytes.get() + offset));
        } catch (...) {
        }
      }
    }
    RunHook(hooks.ends);
    if (dropped > 0) Report(dropped, fullQueue.c_str());
    if (discarded > 0) Report(discarded, "the wait for the event queue ran out");

    // The drained chunks of the usual size are kept for the next batch until
    // the writer has been quiet for kActiveWindow; a long job's own chunk is
    // freed here, outside the lock.
    ChunkList reusable;
    while (batch.first) {
      std::unique_ptr<Chunk> chunk = batch.PopFront();
      chunk->used = 0;
      if (chunk->capacity == kChunkBytes) reusable.PushBack(std::move(chunk));
    }
    lastWork = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(guard);
      finished += batchJobs;
      droppedTotal += discarded;
      while (reusable.first) spare.PushBack(reusable.PopFront());
    }
    idle.notify_all();
  }
}

}  // namespace Quenwick::Tracker
