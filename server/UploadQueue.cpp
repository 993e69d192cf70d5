#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {

std::int64_t Store::QueueUpload(const QueuedUpload& upload) {
  return sql
      .Query(
          "INSERT INTO upload_queue (sync_id, client_id, product_id, received_unix, sessions, runtime_minutes,"
          " log_limit, max_lines, compressed_bytes, logdata, upload_id, lease_token, lease_until, attempts)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, NULL, '', 0, 0) RETURNING queue_id",
          {upload.syncId, upload.clientId, upload.productId, upload.receivedUnix, upload.sessions,
           upload.runtimeMinutes, upload.logLimit, upload.maxLines, static_cast<std::int64_t>(upload.logdata.size()),
           Base64Encode(upload.logdata)})
      .at(0)
      .Int(0);
}

std::optional<QueuedUpload> Store::LeaseQueuedUpload(const std::string& token, std::int64_t leaseUntil) {
  // On PostgreSQL, SKIP LOCKED lets servers sharing the queue pass over the
  // row that another is leasing at this moment instead of waiting for it.
  const std::string skipLocked = sql.Kind() == Engine::Postgres ? " FOR UPDATE SKIP LOCKED" : "";
  const auto rows = sql.Query(
      "UPDATE upload_queue SET lease_token = $1, lease_until = $2, attempts = attempts + 1 WHERE queue_id ="
      " (SELECT q.queue_id FROM upload_queue q WHERE q.lease_until < $3 AND NOT EXISTS"
      " (SELECT 1 FROM upload_queue o WHERE o.client_id = q.client_id AND o.queue_id < q.queue_id)"
      " ORDER BY q.queue_id LIMIT 1" +
          skipLocked +
          ") RETURNING queue_id, sync_id, client_id, product_id, received_unix, sessions, runtime_minutes,"
          " log_limit, max_lines, logdata, upload_id, attempts",
      {token, leaseUntil, now});
  if (rows.empty()) return std::nullopt;
  const SqlRow& row = rows[0];
  QueuedUpload upload{row.Int(0), row.Int(1), row.Text(2), row.Text(3), row.Int(4),  row.Int(5),
                      row.Int(6), row.Int(7), row.Int(8),  {},          row.Int(10), row.Int(11)};
  // Our own Base64; a row that does not decode is handed out empty and refused
  // by the gzip reader like any bad upload.
  upload.logdata = Base64Decode(row.Text(9)).value_or(std::string());
  return upload;
}

bool Store::RenewLease(std::int64_t queueId, const std::string& token, std::int64_t leaseUntil) {
  return sql.Execute("UPDATE upload_queue SET lease_until = $3 WHERE queue_id = $1 AND lease_token = $2",
                     {queueId, token, leaseUntil}) == 1;
}

void Store::SetQueuedUploadRow(std::int64_t queueId, std::int64_t uploadId) {
  sql.Execute("UPDATE upload_queue SET upload_id = $2 WHERE queue_id = $1", {queueId, uploadId});
}

void Store::DropQueuedUpload(std::int64_t queueId) {
  sql.Execute("DELETE FROM upload_queue WHERE queue_id = $1", {queueId});
}

void Store::ReleaseLeases() { sql.Execute("UPDATE upload_queue SET lease_until = 0, lease_token = ''"); }

std::int64_t Store::EventsOfUpload(std::int64_t uploadId) {
  const auto rows = sql.Query("SELECT COUNT(*) FROM events WHERE upload_id = $1", {uploadId});
  return rows.empty() ? 0 : rows[0].Int(0);
}

}  // namespace Quenwick::Server
