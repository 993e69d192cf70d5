#include "Ingest.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include "Crypto.h"
#include "EventLogParser.h"
#include "FormDecoding.h"
#include "Gzip.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

using namespace std::chrono_literals;

// Another worker took the upload over (this one's lease ran out): the batch
// in hand is rolled back and the upload left to it.
struct LeaseLost {};

// An upload that failed this often is dropped rather than tried forever.
constexpr std::int64_t kMaxAttempts = 5;

}  // namespace

IngestWorkers::IngestWorkers(Database& db, ServerLog& serverLog, PhaseTimes& phaseTimes, IngestOptions opts)
    : database(db), log(serverLog), times(phaseTimes), options(opts) {
  if (options.batchRows == 0) options.batchRows = 1;
  if (options.leaseSeconds <= 0) options.leaseSeconds = 1;
  // Stops a worker after that many committed batches of an upload, as if it
  // had hung there, so that the tests can kill it mid-parse.
  if (const char* stall = std::getenv("QWSERVER_TEST_STALL_AFTER_BATCHES")) {
    stallAfterBatches = static_cast<std::size_t>(ParseInt(stall).value_or(0));
  }
  if (options.onlyServer) {
    database.Transaction([&](SqlConnection& sql) { Store(sql, NowUnixSeconds()).ReleaseLeases(); });
  }
  for (std::size_t i = 0; i < options.workers; ++i) threads.emplace_back([this] { Run(); });
}

IngestWorkers::~IngestWorkers() {
  {
    std::lock_guard lock(guard);
    stopping = true;
  }
  wake.notify_all();
  for (auto& thread : threads) thread.join();
}

void IngestWorkers::Wake() {
  {
    std::lock_guard lock(guard);
    woken = true;
  }
  wake.notify_one();
}

void IngestWorkers::Run() {
  // A database that stays away fails every look at the queue alike: one line
  // for each new failure, not one a second.
  std::string lastFailure;
  while (!stopping) {
    bool parsed = false;
    try {
      parsed = ParseOne();
      lastFailure.clear();
    } catch (const std::exception& error) {
      if (error.what() != lastFailure) {
        lastFailure = error.what();
        log.Write("upload queue: " + lastFailure + "; trying again every second");
      }
    }
    if (parsed) {
      removalDue = true;
      continue;
    }
    if (options.retainDays > 0 && (removalDue || NowUnixSeconds() - lastRemoval >= 600)) {
      try {
        RemoveOldEvents();
      } catch (const std::exception& error) {
        log.Write(std::string("retention: ") + error.what() + "; trying again later");
      }
    }
    // Nothing free: wait for an accepted upload, or look again in a while for
    // those that other servers queued and leases that ran out.
    std::unique_lock lock(guard);
    wake.wait_for(lock, 1s, [&] { return woken || stopping.load(); });
    woken = false;
  }
}

void IngestWorkers::RemoveOldEvents() {
  std::unique_lock lock(removing, std::try_to_lock);
  if (!lock) return;  // another worker is at it
  removalDue = false;
  lastRemoval = NowUnixSeconds();
  const std::string before = IsoTime(NowUnixSeconds() - options.retainDays * 86400).substr(0, 10);
  constexpr std::int64_t kChunk = 10000;
  std::int64_t removed = 0;
  for (std::int64_t last = kChunk; last == kChunk && !stopping;) {
    database.Transaction(
        [&](SqlConnection& sql) { last = Store(sql, NowUnixSeconds()).RemoveEventsBefore(before, kChunk); });
    removed += last;
  }
  if (removed > 0) {
    log.Write("retention: removed " + std::to_string(removed) + " event lines of days before " + before +
              "; the daily counts keep them");
  }
}

bool IngestWorkers::ParseOne() {
  const std::string token = RandomToken(12);
  std::optional<QueuedUpload> upload;
  database.Transaction([&](SqlConnection& sql) {
    Store store(sql, NowUnixSeconds());
    upload = store.LeaseQueuedUpload(token, NowUnixSeconds() + options.leaseSeconds);
    if (upload && upload->attempts > kMaxAttempts) {
      store.DropQueuedUpload(upload->queueId);
      log.Write("upload from client=" + upload->clientId + " failed " + std::to_string(kMaxAttempts) +
                " times and was dropped");
      upload.reset();
    }
  });
  if (!upload) return false;
  try {
    Parse(*upload, token);
  } catch (const LeaseLost&) {
    log.Write("upload from client=" + upload->clientId + " was taken over by another worker");
  } catch (const std::exception& error) {
    // Left for a later attempt, by this worker or another.
    log.Write("upload from client=" + upload->clientId + " could not be stored: " + error.what());
    database.Transaction([&](SqlConnection& sql) {
      sql.Execute("UPDATE upload_queue SET lease_until = 0 WHERE queue_id = $1 AND lease_token = $2",
                  {upload->queueId, token});
    });
  }
  return true;
}

void IngestWorkers::Parse(const QueuedUpload& upload, const std::string& token) {
  const auto leaseEnd = [&] { return NowUnixSeconds() + options.leaseSeconds; };
  // Every write checks the lease in its own transaction, so a worker that was
  // taken over never adds a line after its successor looked at what is stored.
  const auto transaction = [&](auto&& work) {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, upload.receivedUnix, options.maxFieldBytes);
      if (!store.RenewLease(upload.queueId, token, leaseEnd())) throw LeaseLost{};
      work(store);
    });
  };
  std::string text;
  std::optional<EventLogReader> reader;
  try {
    PhaseTimer timer(times, Phase::Inflate);
    text = Gunzip(upload.logdata, static_cast<std::size_t>(upload.logLimit));
    reader.emplace(text, options.maxFieldBytes);
  } catch (const Refusal& refusal) {
    // Accepted already: the client has let its log go, and sending it again
    // would not mend it.
    log.Write("upload from client=" + upload.clientId + " was accepted but could not be read (" + refusal.what() +
              "); dropped");
    transaction([&](Store& store) { store.DropQueuedUpload(upload.queueId); });
    return;
  }
  const UploadRecord record{upload.syncId,
                            upload.clientId,
                            upload.productId,
                            upload.sessions,
                            upload.runtimeMinutes,
                            static_cast<std::int64_t>(upload.logdata.size()),
                            static_cast<std::int64_t>(text.size())};
  std::int64_t uploadId = upload.uploadId, storedThrough = 0, storedBefore = 0;
  bool whole = false;
  transaction([&](Store& store) {
    if (!reader->Empty()) {
      // A log stored whole already (the client sent it again) is not
      // counted a second time.
      whole = store.StoredWhole(upload.clientId, reader->Sequence(), reader->CreatedAt(), record.logBytes);
      if (whole) {
        store.DropQueuedUpload(upload.queueId);
        return;
      }
      storedThrough = store.StoredThrough(upload.clientId, reader->Sequence(), reader->CreatedAt());
    }
    if (uploadId == 0) {
      uploadId = store.BeginUpload(record, reader->Empty() ? std::nullopt : std::optional(reader->Sequence()),
                                   reader->CreatedAt());
      store.SetQueuedUploadRow(upload.queueId, uploadId);
    } else {
      // A worker before this one stored part of it and died.
      storedBefore = store.EventsOfUpload(uploadId);
    }
    if (reader->Empty()) {
      store.FinishUpload(uploadId, 0, 0, std::nullopt, 0);
      store.DropQueuedUpload(upload.queueId);
    }
  });
  if (whole) {
    log.Write("upload from client=" + upload.clientId + ": log " + std::to_string(reader->Sequence()) +
              " was stored whole by an earlier upload; not stored again");
    return;
  }
  if (reader->Empty()) return;

  std::int64_t stored = 0, skipped = 0, beyondLimit = 0;
  std::size_t batches = 0;
  std::vector<LogRow> batch;
  batch.reserve(options.batchRows);
  const auto flush = [&](bool last) {
    transaction([&](Store& store) {
      store.InsertEvents(uploadId, record, batch);
      if (last) {
        store.FinishUpload(uploadId, storedBefore + stored, reader->BadLines(), reader->LimitKB(), record.logBytes);
        store.DropQueuedUpload(upload.queueId);
      }
    });
    batch.clear();
    if (!last && ++batches == stallAfterBatches) {
      log.Write("upload from client=" + upload.clientId + ": the worker stalls for the tests after " +
                std::to_string(batches) + " batches");
      while (!stopping) std::this_thread::sleep_for(50ms);
      throw LeaseLost{};
    }
    if (stopping) throw std::runtime_error("the server is stopping");
  };
  for (LogRow row; reader->Next(row);) {
    if (row.lineNumber <= storedThrough) {
      ++skipped;
      continue;
    }
    if (static_cast<std::size_t>(storedBefore + stored) >= static_cast<std::size_t>(upload.maxLines)) {
      ++beyondLimit;
      continue;
    }
    batch.push_back(std::move(row));
    ++stored;
    if (batch.size() >= options.batchRows) flush(false);
  }
  flush(true);
  if (storedBefore > 0) {
    log.Write("upload from client=" + upload.clientId + ": resumed after " + std::to_string(storedBefore) +
              " event lines that an earlier worker stored");
  }
  if (skipped > storedBefore) {
    log.Write("upload from client=" + upload.clientId + ": " + std::to_string(skipped - storedBefore) +
              " event lines of log " + std::to_string(reader->Sequence()) +
              " were stored by an earlier upload and were skipped");
  }
  if (reader->BadLines() > 0) {
    log.Write("upload from client=" + upload.clientId + ": " + std::to_string(reader->BadLines()) +
              " event lines could not be read and were skipped");
  }
  if (beyondLimit > 0) {
    log.Write("upload from client=" + upload.clientId + ": " + std::to_string(beyondLimit) +
              " event lines beyond the limit of " + std::to_string(upload.maxLines) + " were not stored");
  }
}

}  // namespace Quenwick::Server
