#ifndef QWSERVER_INGEST_H
#define QWSERVER_INGEST_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PhaseTimes.h"
#include "ServerLog.h"
#include "Store.h"
#include "db/SqlDatabase.h"

// The parsing side of uploads: an upload is answered "accepted" once its gzip
// is in the queue table, committed to the disk; these workers take the queued
// uploads in turn, parse them and store their lines in bounded batches.
namespace Quenwick::Server {

struct IngestOptions {
  std::size_t workers = 2;           // 0: this server only accepts; others parse
  std::int64_t leaseSeconds = 60;    // a killed worker's upload is taken over after this
  std::size_t batchRows = 1000;      // event lines per transaction
  std::size_t maxFieldBytes = 2048;  // of every stored client text
  // The database has no other server (SQLite): leases that an earlier run
  // left are released at start instead of waited out.
  bool onlyServer = false;
  // Raw event lines of days more than this many before today are removed
  // (the daily rollups keep their counts); 0 keeps them all.
  std::int64_t retainDays = 0;
};

class IngestWorkers {
 public:
  IngestWorkers(Database& database, ServerLog& log, PhaseTimes& times, IngestOptions options);
  ~IngestWorkers();
  IngestWorkers(const IngestWorkers&) = delete;
  IngestWorkers& operator=(const IngestWorkers&) = delete;

  // An upload was queued: a waiting worker looks at once.
  void Wake();
  // Leases and parses one queued upload; false when none was free.
  bool ParseOne();

 private:
  void Run();
  void Parse(const QueuedUpload& upload, const std::string& token);
  // Removes raw lines beyond the retention, in bounded transactions.
  void RemoveOldEvents();

  Database& database;
  ServerLog& log;
  PhaseTimes& times;
  IngestOptions options;
  std::size_t stallAfterBatches = 0;  // a fault for the crash tests; 0: none
  std::mutex guard;
  std::condition_variable wake;
  bool woken = false;
  std::atomic<bool> stopping{false};
  // A retention pass is due after lines were stored, and every ten minutes.
  std::atomic<bool> removalDue{true};
  std::atomic<std::int64_t> lastRemoval{0};
  std::mutex removing;
  std::vector<std::thread> threads;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_INGEST_H
