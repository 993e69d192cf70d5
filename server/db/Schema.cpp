#include <array>
#include <string>

#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

// "{id}" is the engine's self-numbering key column.
constexpr const char* kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS products (
         product_id TEXT PRIMARY KEY,
         created_at TEXT NOT NULL))",
    // One-shot settings (logseq, mute) carry a revision; each installation gets a
    // revision once, recorded in deliveries.
    R"(CREATE TABLE IF NOT EXISTS product_settings (
         product_id TEXT NOT NULL,
         setting TEXT NOT NULL,
         value TEXT NOT NULL,
         revision BIGINT NOT NULL,
         PRIMARY KEY (product_id, setting)))",
    R"(CREATE TABLE IF NOT EXISTS product_versions (
         product_id TEXT PRIMARY KEY,
         internal_version TEXT NOT NULL,
         friendly_version TEXT NOT NULL,
         download_url TEXT NOT NULL,
         changelog_url TEXT NOT NULL,
         updated_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS messages (
         message_id {id},
         product_id TEXT NOT NULL,
         message_type INTEGER NOT NULL,
         body TEXT NOT NULL,
         created_at TEXT NOT NULL,
         active INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS reachouts (
         reachout_id {id},
         product_id TEXT NOT NULL,
         size TEXT NOT NULL,
         position INTEGER NOT NULL,
         url TEXT NOT NULL,
         created_at TEXT NOT NULL,
         active INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS installations (
         client_id TEXT PRIMARY KEY,
         product_id TEXT NOT NULL,
         public_key TEXT NOT NULL,
         fingerprint TEXT NOT NULL,
         sdk_version TEXT NOT NULL,
         build_key TEXT NOT NULL,
         registered_at TEXT NOT NULL,
         registered_day TEXT NOT NULL,
         last_seen_at TEXT NOT NULL,
         uninstalled_at TEXT,
         pending_instruction TEXT))",
    "CREATE INDEX IF NOT EXISTS installations_product ON installations (product_id)",
    // The latest value of every payload line, per installation and section.
    R"(CREATE TABLE IF NOT EXISTS installation_values (
         client_id TEXT NOT NULL,
         section TEXT NOT NULL,
         item TEXT NOT NULL,
         value TEXT NOT NULL,
         updated_at TEXT NOT NULL,
         PRIMARY KEY (client_id, section, item)))",
    R"(CREATE TABLE IF NOT EXISTS deliveries (
         client_id TEXT NOT NULL,
         kind TEXT NOT NULL,
         item TEXT NOT NULL,
         delivered_at TEXT NOT NULL,
         PRIMARY KEY (client_id, kind, item)))",
    R"(CREATE TABLE IF NOT EXISTS syncs (
         sync_id {id},
         client_id TEXT NOT NULL,
         product_id TEXT NOT NULL,
         at TEXT NOT NULL,
         day TEXT NOT NULL,
         at_unix BIGINT NOT NULL,
         log_sequence BIGINT,
         privacy_mode BIGINT,
         sessions BIGINT NOT NULL,
         runtime_minutes BIGINT NOT NULL,
         first_line TEXT NOT NULL,
         cookie TEXT NOT NULL,
         upload_state TEXT NOT NULL))",
    "CREATE INDEX IF NOT EXISTS syncs_cookie ON syncs (cookie)",
    "CREATE INDEX IF NOT EXISTS syncs_client ON syncs (client_id, sync_id)",
    // The dashboard's active installations per day and version.
    "CREATE INDEX IF NOT EXISTS syncs_day ON syncs (product_id, day, client_id)",
    R"(CREATE TABLE IF NOT EXISTS features (
         client_id TEXT NOT NULL,
         product_id TEXT NOT NULL,
         name TEXT NOT NULL,
         first_seen_at TEXT NOT NULL,
         PRIMARY KEY (client_id, name)))",
    R"(CREATE TABLE IF NOT EXISTS uploads (
         upload_id {id},
         sync_id BIGINT NOT NULL,
         client_id TEXT NOT NULL,
         product_id TEXT NOT NULL,
         received_at TEXT NOT NULL,
         day TEXT NOT NULL,
         log_sequence BIGINT,
         log_created_at TEXT,
         sessions BIGINT NOT NULL,
         runtime_minutes BIGINT NOT NULL,
         compressed_bytes BIGINT NOT NULL,
         log_bytes BIGINT NOT NULL,
         event_count BIGINT NOT NULL,
         bad_lines BIGINT NOT NULL,
         limit_kb BIGINT))",
    "CREATE INDEX IF NOT EXISTS uploads_day ON uploads (product_id, day)",
    R"(CREATE TABLE IF NOT EXISTS events (
         event_id {id},
         upload_id BIGINT NOT NULL,
         client_id TEXT NOT NULL,
         product_id TEXT NOT NULL,
         line_number BIGINT NOT NULL,
         at TEXT NOT NULL,
         day TEXT NOT NULL,
         session_id TEXT NOT NULL,
         elapsed_seconds BIGINT,
         code TEXT NOT NULL,
         name TEXT NOT NULL,
         value TEXT NOT NULL,
         details TEXT NOT NULL))",
    "CREATE INDEX IF NOT EXISTS events_code ON events (product_id, code, name)",
    "CREATE INDEX IF NOT EXISTS events_day ON events (product_id, day)",
    "CREATE INDEX IF NOT EXISTS events_upload ON events (upload_id)",
    // Refused requests and why, for the operator.
    R"(CREATE TABLE IF NOT EXISTS refusals (
         refusal_id {id},
         at TEXT NOT NULL,
         remote TEXT NOT NULL,
         path TEXT NOT NULL,
         rtype TEXT NOT NULL,
         client_id TEXT NOT NULL,
         status INTEGER NOT NULL,
         reason TEXT NOT NULL))",
    // Refused requests counted per minute, remote address, status and reason
    // (refusals above keeps the rows of servers from before the counts).
    R"(CREATE TABLE IF NOT EXISTS refusal_counts (
         refusal_count_id {id},
         minute TEXT NOT NULL,
         remote TEXT NOT NULL,
         status INTEGER NOT NULL,
         reason TEXT NOT NULL,
         path TEXT NOT NULL,
         rtype TEXT NOT NULL,
         client_id TEXT NOT NULL,
         count BIGINT NOT NULL))",
    "CREATE UNIQUE INDEX IF NOT EXISTS refusal_counts_kind ON refusal_counts (minute, remote, status, reason)",
    // Signed requests already answered, by installation and a hash of their
    // mcode, so that a replay of one is refused; kept for the replay window.
    R"(CREATE TABLE IF NOT EXISTS seen_requests (
         client_id TEXT NOT NULL,
         request_key TEXT NOT NULL,
         at_unix BIGINT NOT NULL,
         PRIMARY KEY (client_id, request_key)))",
    "CREATE INDEX IF NOT EXISTS seen_requests_time ON seen_requests (client_id, at_unix)",
    "CREATE INDEX IF NOT EXISTS seen_requests_age ON seen_requests (at_unix)",
    "CREATE INDEX IF NOT EXISTS uploads_log ON uploads (client_id, log_sequence, log_created_at)",
    // The products that registrations may name; none listed: any product.
    R"(CREATE TABLE IF NOT EXISTS accepted_products (
         product_id TEXT PRIMARY KEY,
         added_at TEXT NOT NULL))",
    // The public key of the server pair that the installations in this database
    // were given; every server sharing the database must hold the same pair.
    R"(CREATE TABLE IF NOT EXISTS server_identity (
         public_key TEXT PRIMARY KEY,
         recorded_at TEXT NOT NULL))",
    // Uploads answered "accepted" and not yet parsed: the gzip as it came
    // (Base64), what its sync told, and the lease of the worker parsing it.
    // upload_id names the uploads row once a worker made it, so that a worker
    // that takes over a killed one's upload goes on with the same row.
    R"(CREATE TABLE IF NOT EXISTS upload_queue (
         queue_id {id},
         sync_id BIGINT NOT NULL,
         client_id TEXT NOT NULL,
         product_id TEXT NOT NULL,
         received_unix BIGINT NOT NULL,
         sessions BIGINT NOT NULL,
         runtime_minutes BIGINT NOT NULL,
         log_limit BIGINT NOT NULL,
         max_lines BIGINT NOT NULL,
         compressed_bytes BIGINT NOT NULL,
         logdata TEXT NOT NULL,
         upload_id BIGINT,
         lease_token TEXT NOT NULL,
         lease_until BIGINT NOT NULL,
         attempts BIGINT NOT NULL))",
    "CREATE INDEX IF NOT EXISTS upload_queue_client ON upload_queue (client_id, queue_id)",
    // Daily rollups of the event lines, kept up in the transaction that stores
    // the lines, so that reports never read the raw table and outlive it
    // (--retain-days). event_name is the feature name of custom events
    // (0010, 0014) and empty for every other code.
    R"(CREATE TABLE IF NOT EXISTS daily_events (
         product_id TEXT NOT NULL,
         day TEXT NOT NULL,
         code TEXT NOT NULL,
         event_name TEXT NOT NULL,
         lines BIGINT NOT NULL,
         PRIMARY KEY (product_id, day, code, event_name)))",
    // The installations seen, per event and per day (an installation belongs to
    // one product, so counting rows counts installations).
    R"(CREATE TABLE IF NOT EXISTS event_clients (
         product_id TEXT NOT NULL,
         code TEXT NOT NULL,
         event_name TEXT NOT NULL,
         client_id TEXT NOT NULL,
         PRIMARY KEY (product_id, code, event_name, client_id)))",
    R"(CREATE TABLE IF NOT EXISTS daily_clients (
         product_id TEXT NOT NULL,
         day TEXT NOT NULL,
         client_id TEXT NOT NULL,
         PRIMARY KEY (product_id, day, client_id)))",
    R"(CREATE TABLE IF NOT EXISTS daily_exceptions (
         product_id TEXT NOT NULL,
         day TEXT NOT NULL,
         class TEXT NOT NULL,
         method TEXT NOT NULL,
         message TEXT NOT NULL,
         lines BIGINT NOT NULL,
         last_at TEXT NOT NULL,
         PRIMARY KEY (product_id, day, class, method, message)))",
    R"(CREATE TABLE IF NOT EXISTS exception_clients (
         product_id TEXT NOT NULL,
         class TEXT NOT NULL,
         method TEXT NOT NULL,
         message TEXT NOT NULL,
         client_id TEXT NOT NULL,
         PRIMARY KEY (product_id, class, method, message, client_id)))",
    "CREATE INDEX IF NOT EXISTS events_age ON events (day)",
    R"(CREATE TABLE IF NOT EXISTS schema_info (
         version INTEGER NOT NULL))",
    "INSERT INTO schema_info (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_info)",
};

constexpr const char* kRollupBackfill[] = {
    "INSERT INTO daily_events (product_id, day, code, event_name, lines)"
    " SELECT product_id, day, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END, COUNT(*) FROM events"
    " GROUP BY product_id, day, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END",
    "INSERT INTO event_clients (product_id, code, event_name, client_id)"
    " SELECT DISTINCT product_id, code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END, client_id"
    " FROM events",
    "INSERT INTO daily_clients (product_id, day, client_id) SELECT DISTINCT product_id, day, client_id FROM events",
    "INSERT INTO daily_exceptions (product_id, day, class, method, message, lines, last_at)"
    " SELECT product_id, day, name, value, details, COUNT(*), MAX(at) FROM events WHERE code = '0008'"
    " GROUP BY product_id, day, name, value, details",
    "INSERT INTO exception_clients (product_id, class, method, message, client_id)"
    " SELECT DISTINCT product_id, name, value, details, client_id FROM events WHERE code = '0008'",
};

std::string ForEngine(std::string statement, Engine engine) {
  const std::string id =
      engine == Engine::Sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  for (auto at = statement.find("{id}"); at != std::string::npos; at = statement.find("{id}"))
    statement.replace(at, 4, id);
  return statement;
}

}  // namespace

// The first server to come records its key, and later calls compare theirs with it. A matching key
// changes nothing, so the call can be repeated at each start; recorded_at keeps the time of the
// first.
void ClaimServerIdentity(Database& database, const std::string& publicKey, const std::string& now) {
  database.Transaction([&](SqlConnection& sql) {
    // The lock must come before the read. Without it two servers could both find the table empty
    // and both insert, since the primary key stops only equal keys, not a second row. It is
    // released when the transaction ends. SQLite needs none, as its write transactions already run
    // one at a time.
    if (sql.Kind() == Engine::Postgres) sql.Query("SELECT pg_advisory_xact_lock(7452)");
    const auto rows = sql.Query("SELECT public_key FROM server_identity");
    if (rows.empty()) {
      sql.Execute("INSERT INTO server_identity (public_key, recorded_at) VALUES ($1, $2)", {publicKey, now});
    } else if (rows[0].Text(0) != publicKey) {
      // Leaves through the transaction, which rolls back. The error is not marked busy, because
      // trying again with the same key gives the same answer.
      throw DatabaseError(
          "the database's installations were given another server key than the one in this data folder's serverkey.pem;"
          " servers that share a database need the same serverkey.pem (copy it from the first server)");
    }
  });
}

void CreateSchema(Database& database) {
  database.Transaction([&](SqlConnection& sql) {
    // Servers starting together against one PostgreSQL database would race on
    // CREATE TABLE IF NOT EXISTS; one lock for the transaction orders them.
    if (sql.Kind() == Engine::Postgres) sql.Query("SELECT pg_advisory_xact_lock(7451)");
    for (const char* statement : kSchema) sql.Execute(ForEngine(statement, sql.Kind()));
    // The queued gzip (as Base64) hardly compresses: stored as it is, the
    // accept's commit spares PostgreSQL a compression attempt.
    if (sql.Kind() == Engine::Postgres)
      sql.Execute("ALTER TABLE upload_queue ALTER COLUMN logdata SET STORAGE EXTERNAL");
    // Version 2 added the daily rollups: filled once from the lines stored before.
    const auto version = sql.Query("SELECT MAX(version) FROM schema_info");
    if (!version.empty() && version[0].Int(0) < 2) {
      for (const char* statement : kRollupBackfill) sql.Execute(statement);
      sql.Execute("UPDATE schema_info SET version = 2");
    }
  });
}

}  // namespace Quenwick::Server
