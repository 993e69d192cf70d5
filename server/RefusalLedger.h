#ifndef QWSERVER_REFUSALLEDGER_H
#define QWSERVER_REFUSALLEDGER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "ServerLog.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {

// Refused requests, counted rather than kept one by one: per minute, remote
// address, status and reason, with the path, request type and client id of
// the first. The first refusal of each kind in a minute writes one log line;
// the counts reach the database's refusal_counts table about once a second.
// A minute keeps at most kMaxKindsPerMinute kinds (the rest are counted
// together under the address "*"), and the table keeps the newest `maxRows`
// rows. So refusals add at most kMaxKindsPerMinute log lines and table rows
// a minute, whatever their number, and the table never grows past its cap.
class RefusalLedger {
 public:
  static constexpr std::size_t kMaxKindsPerMinute = 500;
  // Client-supplied texts are clipped to these sizes in the log and the table.
  static constexpr std::size_t kMaxPathBytes = 200;
  static constexpr std::size_t kMaxTextBytes = 100;
  static constexpr std::size_t kMaxReasonBytes = 300;

  // `housekeeping` runs once a minute in the trimming transaction, for other
  // tables that keep only recent rows.
  using Housekeeping = std::function<void(SqlConnection&, std::int64_t now)>;
  RefusalLedger(Database& database, ServerLog& log, std::size_t maxRows, Housekeeping housekeeping = {});
  ~RefusalLedger();
  RefusalLedger(const RefusalLedger&) = delete;
  RefusalLedger& operator=(const RefusalLedger&) = delete;

  void Record(const std::string& remote, const std::string& path, const std::string& rtype, const std::string& clientId,
              int status, const std::string& reason);
  // Writes the counts gathered since the last flush; also run once a second.
  void Flush();

 private:
  using Key = std::tuple<std::string, std::string, int, std::string>;  // minute, remote, status, reason
  struct Entry {
    std::string path, rtype, clientId;
    std::int64_t pending = 0;
  };

  void Run();

  Database& database;
  ServerLog& log;
  std::size_t maxRows;
  Housekeeping chores;
  std::mutex guard;
  std::map<Key, Entry> entries;
  std::string minute;  // the minute of the newest refusal
  std::size_t kindsInMinute = 0;
  std::int64_t lastTrim = 0;
  std::mutex flushing;  // one flush at a time
  std::condition_variable wake;
  bool stopping = false;
  std::thread flusher;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_REFUSALLEDGER_H
