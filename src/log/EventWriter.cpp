#include "log/EventWriter.h"

#include <atomic>

#include "core/FileHandler.h"

namespace Quenwick::Tracker {
namespace {

thread_local std::uint64_t batchOnThisThread = 0;

void RunHook(const std::function<void()>& hook) {
  if (!hook) return;
  try {
    hook();
  } catch (...) {
  }
}
// Batches of every writer get distinct numbers.
std::atomic<std::uint64_t> batchCounter{0};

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

std::size_t EventWriter::BytesOf(const EventJob& job) {
  struct Measure {
    std::size_t operator()(const CustomEvent& e) const {
      return e.evnt.size() + (e.sessionID ? e.sessionID->size() : 0);
    }
    std::size_t operator()(const EventTrackJob& j) const {
      return j.info.Group.size() + j.info.CustomText.size() + (j.info.SessionID ? j.info.SessionID->size() : 0);
    }
    std::size_t operator()(const SessionStartJob& j) const { return j.sessionID.size(); }
  };
  return sizeof(EventJob) + std::visit(Measure{}, job);
}

bool EventWriter::Enqueue(EventJob job) noexcept {
  const std::size_t bytes = BytesOf(job);
  bool accepted = false;
  bool wakeWriter = false;
  {
    std::lock_guard lock(guard);
    if (pending.size() < limits.maxJobs && pendingBytes + bytes <= limits.maxBytes) {
      try {
        pending.push_back(std::move(job));
        accepted = true;
      } catch (...) {
      }
    }
    if (accepted) {
      pendingBytes += bytes;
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
  if (std::this_thread::get_id() == thread.get_id()) return false;
  std::unique_lock lock(guard);
  const std::uint64_t target = handedOver;
  return idle.wait_for(lock, timeout, [&] { return finished >= target; });
}

std::uint64_t EventWriter::DroppedTotal() const {
  std::lock_guard lock(guard);
  return droppedTotal;
}

void EventWriter::Loop() {
  std::vector<EventJob> batch;
  auto lastWork = std::chrono::steady_clock::now();
  for (;;) {
    std::uint64_t dropped = 0;
    {
      std::unique_lock lock(guard);
      // Drops are reported even when nothing else is waiting.
      while (pending.empty() && droppedSinceReport == 0 && !stopping) {
        if (std::chrono::steady_clock::now() - lastWork < kActiveWindow) {
          wake.wait_for(lock, kPollPeriod);
        } else {
          deepSleep = true;
          wake.wait(lock, [&] { return !deepSleep || droppedSinceReport > 0 || stopping; });
          deepSleep = false;
        }
      }
      if (pending.empty() && droppedSinceReport == 0 && stopping) return;
      batch.swap(pending);
      pending.swap(spare);
      pendingBytes = 0;
      dropped = droppedSinceReport;
      droppedSinceReport = 0;
    }

    batchOnThisThread = ++batchCounter;
    RunHook(hooks.begins);
    for (EventJob& job : batch) {
      try {
        run(job);
      } catch (...) {
      }
    }
    RunHook(hooks.ends);
    if (dropped > 0) {
      FileHandler::LogError("App.EventTrack", std::to_string(dropped) +
                                                  " event(s) dropped: the event queue was full (at most " +
                                                  std::to_string(limits.maxJobs) + " events or " +
                                                  std::to_string(limits.maxBytes >> 20) + " MiB waiting)");
    }
    lastWork = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(guard);
      finished += batch.size();
      batch.clear();
      if (spare.capacity() < batch.capacity()) spare.swap(batch);
    }
    idle.notify_all();
  }
}

}  // namespace Quenwick::Tracker
