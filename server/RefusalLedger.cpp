#include "RefusalLedger.h"

#include <vector>

#include "Text.h"

namespace Quenwick::Server {
namespace {

std::string Shown(const std::string& text, std::size_t limit) { return PrintableText(ClipUtf8(text, limit)); }

}  // namespace

RefusalLedger::RefusalLedger(Database& db, ServerLog& serverLog, std::size_t rows, Housekeeping housekeeping)
    : database(db), log(serverLog), maxRows(rows == 0 ? 1 : rows), chores(std::move(housekeeping)), flusher([this] {
        Run();
      }) {}

RefusalLedger::~RefusalLedger() {
  {
    std::lock_guard lock(guard);
    stopping = true;
  }
  wake.notify_all();
  flusher.join();
  Flush();
}

void RefusalLedger::Record(const std::string& remote, const std::string& path, const std::string& rtype,
                           const std::string& clientId, int status, const std::string& reason) {
  const std::string at = IsoTime(NowUnixSeconds()).substr(0, 16);
  Key key{at, Shown(remote, kMaxTextBytes), status, Shown(reason, kMaxReasonBytes)};
  std::string line;
  {
    std::lock_guard lock(guard);
    if (at != minute) {
      minute = at;
      kindsInMinute = 0;
    }
    auto found = entries.find(key);
    if (found == entries.end()) {
      if (kindsInMinute >= kMaxKindsPerMinute) {
        key = Key{at, "*", 0, "more kinds of refusal in this minute than are kept apart"};
        found = entries.find(key);
      }
      if (found == entries.end()) {
        ++kindsInMinute;
        found = entries
                    .emplace(key, Entry{Shown(path, kMaxPathBytes), Shown(rtype, kMaxTextBytes),
                                        Shown(clientId, kMaxTextBytes), 0})
                    .first;
        const auto& [_, address, code, text] = key;
        line = "refused " + std::to_string(code) + " " + found->second.path + " from " + address +
               " rtype=" + found->second.rtype + " client=" + found->second.clientId + ": " + text;
      }
    }
    ++found->second.pending;
  }
  if (!line.empty()) log.Write(line);
}

void RefusalLedger::Flush() {
  std::lock_guard one(flushing);
  std::vector<std::pair<Key, Entry>> batch;
  {
    std::lock_guard lock(guard);
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second.pending > 0) {
        batch.emplace_back(it->first, it->second);
        it->second.pending = 0;
      }
      // A past minute's kinds are done with once written.
      if (std::get<0>(it->first) < minute) {
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  const std::int64_t now = NowUnixSeconds();
  const bool trim = now - lastTrim >= 60;
  if (batch.empty() && !trim) return;
  try {
    database.Transaction([&](SqlConnection& sql) {
      for (const auto& [key, entry] : batch) {
        const auto& [at, remote, status, reason] = key;
        sql.Execute(
            "INSERT INTO refusal_counts (minute, remote, status, reason, path, rtype, client_id, count)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (minute, remote, status, reason)"
            " DO UPDATE SET count = refusal_counts.count + excluded.count",
            {at, remote, std::int64_t{status}, reason, entry.path, entry.rtype, entry.clientId, entry.pending});
      }
      if (trim) {
        const auto rows = sql.Query("SELECT COUNT(*) FROM refusal_counts");
        const std::int64_t excess = rows.empty() ? 0 : rows[0].Int(0) - static_cast<std::int64_t>(maxRows);
        if (excess > 0) {
          sql.Execute(
              "DELETE FROM refusal_counts WHERE refusal_count_id IN (SELECT refusal_count_id FROM refusal_counts"
              " ORDER BY minute, refusal_count_id LIMIT $1)",
              {excess});
        }
        if (chores) chores(sql, now);
      }
    });
    if (trim) lastTrim = now;
  } catch (const std::exception& error) {
    log.Write("could not record " + std::to_string(batch.size()) + " kinds of refusal: " + error.what());
  }
}

void RefusalLedger::Run() {
  std::unique_lock lock(guard);
  while (!stopping) {
    wake.wait_for(lock, std::chrono::seconds(1));
    if (stopping) break;
    lock.unlock();
    Flush();
    lock.lock();
  }
}

}  // namespace Quenwick::Server
