#include "Store.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "Settings.h"
#include "Text.h"

namespace Quenwick::Server {

namespace {
SqlValue OrNull(std::optional<std::int64_t> value) { return value ? SqlValue(*value) : SqlValue(nullptr); }
}  // namespace

std::string Store::IsoTimeOf(std::int64_t unixSeconds) { return IsoTime(unixSeconds); }

void Store::EnsureProduct(const std::string& productId) {
  // Repeatable: a product that exists already keeps its row and its first created_at.
  sql.Execute("INSERT INTO products (product_id, created_at) VALUES ($1, $2) ON CONFLICT (product_id) DO NOTHING",
              {productId, nowText});
}

bool Store::AcceptsProduct(const std::string& productId) {
  const auto rows = sql.Query(
      "SELECT (SELECT COUNT(*) FROM accepted_products),"
      " (SELECT COUNT(*) FROM accepted_products WHERE product_id = $1)",
      {productId});
  return rows.empty() || rows[0].Int(0) == 0 || rows[0].Int(1) > 0;
}

void Store::InsertInstallation(const Installation& installation, const std::string& fingerprint,
                               const std::string& sdkVersion) {
  sql.Execute(
      "INSERT INTO installations (client_id, product_id, public_key, fingerprint, sdk_version, build_key, "
      "registered_at,"
      " registered_day, last_seen_at) VALUES ($1, $2, $3, $4, $5, '', $6, $7, $6)",
      {installation.clientId, installation.productId, installation.publicKey, StoredText(fingerprint, maxField),
       StoredText(sdkVersion, maxField), nowText, nowText.substr(0, 10)});
}

std::optional<Installation> Store::FindInstallation(const std::string& clientId) {
  const auto rows =
      sql.Query("SELECT client_id, product_id, public_key, pending_instruction FROM installations WHERE client_id = $1",
                {clientId});
  if (rows.empty()) return std::nullopt;
  return Installation{rows[0].Text(0), rows[0].Text(1), rows[0].Text(2), rows[0].Text(3)};
}

void Store::TouchInstallation(const std::string& clientId, const std::string& fingerprint,
                              const std::string& sdkVersion, const std::string& buildKey) {
  sql.Execute(
      "UPDATE installations SET fingerprint = $2, sdk_version = $3, build_key = $4, last_seen_at = $5"
      " WHERE client_id = $1",
      {clientId, StoredText(fingerprint, maxField), StoredText(sdkVersion, maxField), StoredText(buildKey, maxField),
       nowText});
}

void Store::MarkUninstalled(const std::string& clientId) {
  // Only stamps the row. FindInstallation does not look at uninstalled_at, so it still finds the
  // installation afterwards.
  sql.Execute("UPDATE installations SET uninstalled_at = $2 WHERE client_id = $1", {clientId, nowText});
}

// Reads the instruction, then clears it only if it still has the text that was read. Should
// another one be queued between the two statements, the update matches no row, this call gives
// nothing and the newer instruction waits for the next call.
std::optional<std::string> Store::TakeInstruction(const std::string& clientId) {
  const auto rows = sql.Query("SELECT pending_instruction FROM installations WHERE client_id = $1", {clientId});
  if (rows.empty() || rows[0].IsNull(0) || rows[0].Text(0).empty()) return std::nullopt;
  // Conditional, so that of two syncs racing on PostgreSQL only one gets it.
  const auto taken = sql.Execute(
      "UPDATE installations SET pending_instruction = NULL WHERE client_id = $1 AND pending_instruction = $2",
      {clientId, rows[0].Text(0)});
  if (taken != 1) return std::nullopt;
  return rows[0].Text(0);
}

void Store::SaveValues(const std::string& clientId, const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [rawItem, rawValue] : entries) {
    const std::string item = StoredText(rawItem, maxField);
    const std::string value = StoredText(rawValue, maxField);
    sql.Execute(
        "INSERT INTO installation_values (client_id, section, item, value, updated_at) VALUES ($1, $2, $3, $4, $5)"
        " ON CONFLICT (client_id, section, item) DO UPDATE SET value = excluded.value, updated_at = "
        "excluded.updated_at",
        {clientId, section, ToLower(item) == "oswordlength" ? std::string("OSWORDLENGTH") : item, value, nowText});
  }
}

void Store::SavePayload(const std::string& clientId, const std::string& productId, const Payload& payload) {
  for (const auto& section : payload.sections)
    SaveValues(clientId, StoredText(section.name, maxField), section.entries);
  const auto features = payload.Value("INSTRUCTIONS", "FTlist");
  if (!features) return;
  std::size_t taken = 0;
  for (const std::string& whole : Split(*features, ";")) {
    if (whole.empty()) continue;
    if (++taken > kMaxFeatureNames) break;
    const std::string name = StoredText(whole, maxField);
    sql.Execute(
        "INSERT INTO features (client_id, product_id, name, first_seen_at) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (client_id, name) DO NOTHING",
        {clientId, productId, name, nowText});
  }
}

bool Store::Deliver(const std::string& clientId, const std::string& kind, const std::string& item) {
  return sql.Execute(
             "INSERT INTO deliveries (client_id, kind, item, delivered_at) VALUES ($1, $2, $3, $4)"
             " ON CONFLICT (client_id, kind, item) DO NOTHING",
             {clientId, kind, item, nowText}) == 1;
}

SettingLines Store::SettingsFor(const std::string& clientId, const std::string& productId) {
  SettingLines lines;
  for (const ProductSetting& setting : ProductSettings(productId)) {
    const SettingKey* key = FindSettingKey(setting.key);
    if (key == nullptr) continue;
    if (key->oneShot && !Deliver(clientId, "setting:" + setting.key, std::to_string(setting.revision))) continue;
    lines.emplace_back(setting.key, setting.value);
  }
  return lines;
}

std::int64_t Store::InsertSync(const SyncRecord& sync, std::optional<std::int64_t> logSequence,
                               std::optional<std::int64_t> privacyMode, const std::string& firstLine,
                               const std::string& cookie) {
  const auto rows = sql.Query(
      "INSERT INTO syncs (client_id, product_id, at, day, at_unix, log_sequence, privacy_mode, sessions, "
      "runtime_minutes,"
      " first_line, cookie, upload_state) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING sync_id",
      {sync.clientId, sync.productId, nowText, nowText.substr(0, 10), now, OrNull(logSequence), OrNull(privacyMode),
       sync.sessions, sync.runtimeMinutes, firstLine, cookie, sync.uploadState});
  return rows.at(0).Int(0);
}

std::optional<SyncRecord> Store::FindSyncByCookie(const std::string& cookie) {
  const auto rows = sql.Query(
      "SELECT s.sync_id, s.client_id, s.product_id, s.at_unix, s.sessions, s.runtime_minutes, s.upload_state,"
      " (SELECT MAX(l.sync_id) FROM syncs l WHERE l.client_id = s.client_id) FROM syncs s WHERE s.cookie = $1",
      {cookie});
  if (rows.empty()) return std::nullopt;
  const auto& row = rows[0];
  return SyncRecord{row.Int(0), row.Text(1), row.Text(2), row.Int(3),
                    row.Int(4), row.Int(5),  row.Text(6), row.Int(7) == row.Int(0)};
}

bool Store::ClaimUpload(std::int64_t syncId) {
  return sql.Execute("UPDATE syncs SET upload_state = 'used' WHERE sync_id = $1 AND upload_state = 'open'", {syncId}) ==
         1;
}

std::int64_t Store::StoredThrough(const std::string& clientId, std::int64_t sequence, const std::string& createdAt) {
  const auto stored = sql.Query(
      "SELECT MAX(e.line_number) FROM events e JOIN uploads u ON u.upload_id = e.upload_id"
      " WHERE u.client_id = $1 AND u.log_sequence = $2 AND u.log_created_at = $3",
      {clientId, sequence, createdAt});
  return stored.empty() || stored[0].IsNull(0) ? 0 : stored[0].Int(0);
}

bool Store::StoredWhole(const std::string& clientId, std::int64_t sequence, const std::string& createdAt,
                        std::int64_t logBytes) {
  // log_bytes is set only when an upload's last batch is stored.
  const auto rows =
      sql.Query("SELECT MAX(log_bytes) FROM uploads WHERE client_id = $1 AND log_sequence = $2 AND log_created_at = $3",
                {clientId, sequence, createdAt});
  return !rows.empty() && !rows[0].IsNull(0) && rows[0].Int(0) >= logBytes;
}

std::int64_t Store::BeginUpload(const UploadRecord& upload, std::optional<std::int64_t> sequence,
                                const std::string& createdAt) {
  return sql
      .Query(
          "INSERT INTO uploads (sync_id, client_id, product_id, received_at, day, log_sequence, log_created_at,"
          " sessions, runtime_minutes, compressed_bytes, log_bytes, event_count, bad_lines, limit_kb)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 0, 0, 0, NULL) RETURNING upload_id",
          {upload.syncId, upload.clientId, upload.productId, nowText, nowText.substr(0, 10),
           sequence ? SqlValue(*sequence) : SqlValue(nullptr), sequence ? SqlValue(createdAt) : SqlValue(nullptr),
           upload.sessions, upload.runtimeMinutes, upload.compressedBytes})
      .at(0)
      .Int(0);
}

void Store::InsertEvents(std::int64_t uploadId, const UploadRecord& upload, const std::vector<LogRow>& rows) {
  static const std::vector<std::string_view> kColumns{"upload_id", "client_id", "product_id", "line_number",
                                                      "at",        "day",       "session_id", "elapsed_seconds",
                                                      "code",      "name",      "value",      "details"};
  std::vector<std::vector<SqlValue>> values;
  values.reserve(rows.size());
  for (const LogRow& row : rows) {
    values.push_back({uploadId, upload.clientId, upload.productId, row.lineNumber, row.time, row.time.substr(0, 10),
                      row.sessionId, OrNull(row.elapsedSeconds), row.code, row.name, row.value, row.details});
  }
  sql.InsertRows("events", kColumns, values);
  AddToRollups(upload, rows);
}

void Store::AddToRollups(const UploadRecord& upload, const std::vector<LogRow>& rows) {
  // Ordered maps: every transaction updates the shared rollup rows in one
  // order, so that two of them on PostgreSQL never wait for each other in a
  // circle (the rows per installation are never shared: one installation's
  // uploads are parsed one at a time).
  using EventKey = std::tuple<std::string, std::string, std::string>;                   // day, code, name
  using ExceptionKey = std::tuple<std::string, std::string, std::string, std::string>;  // day, class, method, message
  std::map<EventKey, std::int64_t> events;
  std::map<ExceptionKey, std::pair<std::int64_t, std::string>> exceptions;
  for (const LogRow& row : rows) {
    const bool custom = row.code == "0010" || row.code == "0014";
    ++events[{row.time.substr(0, 10), row.code, custom ? row.name : std::string()}];
    if (row.code == "0008") {
      auto& [count, last] = exceptions[{row.time.substr(0, 10), row.name, row.value, row.details}];
      ++count;
      last = std::max(last, row.time);
    }
  }
  std::set<std::pair<std::string, std::string>> names;  // code, name
  std::set<std::string> days;
  std::vector<std::vector<SqlValue>> eventRows, nameRows, dayRows, exceptionRows, exceptionClientRows;
  for (const auto& [key, count] : events) {
    const auto& [day, code, name] = key;
    eventRows.push_back({upload.productId, day, code, name, count});
    if (names.emplace(code, name).second) nameRows.push_back({upload.productId, code, name, upload.clientId});
    if (days.insert(day).second) dayRows.push_back({upload.productId, day, upload.clientId});
  }
  for (const auto& [key, value] : exceptions) {
    const auto& [day, className, method, message] = key;
    exceptionRows.push_back({upload.productId, day, className, method, message, value.first, value.second});
    exceptionClientRows.push_back({upload.productId, className, method, message, upload.clientId});
  }
  // One statement per table and batch, not one per row: on PostgreSQL each
  // statement is a round trip.
  Upsert("INSERT INTO daily_events (product_id, day, code, event_name, lines) VALUES ",
         " ON CONFLICT (product_id, day, code, event_name) DO UPDATE SET lines = daily_events.lines + excluded.lines",
         eventRows);
  Upsert("INSERT INTO event_clients (product_id, code, event_name, client_id) VALUES ", " ON CONFLICT DO NOTHING",
         nameRows);
  Upsert("INSERT INTO daily_clients (product_id, day, client_id) VALUES ", " ON CONFLICT DO NOTHING", dayRows);
  Upsert("INSERT INTO daily_exceptions (product_id, day, class, method, message, lines, last_at) VALUES ",
         " ON CONFLICT (product_id, day, class, method, message) DO UPDATE"
         " SET lines = daily_exceptions.lines + excluded.lines, last_at = CASE WHEN excluded.last_at >"
         " daily_exceptions.last_at THEN excluded.last_at ELSE daily_exceptions.last_at END",
         exceptionRows);
  Upsert("INSERT INTO exception_clients (product_id, class, method, message, client_id) VALUES ",
         " ON CONFLICT DO NOTHING", exceptionClientRows);
}

void Store::Upsert(const std::string& head, const std::string& tail, const std::vector<std::vector<SqlValue>>& rows) {
  // Bounded statements: SQLite takes at most 32,766 parameters in one.
  constexpr std::size_t kRowsPerStatement = 500;
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
    const std::size_t count = std::min(kRowsPerStatement, rows.size() - first);
    std::string statement = head;
    std::vector<SqlValue> params;
    for (std::size_t r = 0; r < count; ++r) {
      const auto& row = rows[first + r];
      statement += r == 0 ? "(" : ", (";
      for (std::size_t c = 0; c < row.size(); ++c) {
        statement += (c == 0 ? "$" : ", $") + std::to_string(params.size() + 1);
        params.push_back(row[c]);
      }
      statement += ")";
    }
    sql.Execute(statement + tail, params);
  }
}

std::int64_t Store::RemoveEventsBefore(const std::string& day, std::int64_t limit) {
  return sql.Execute("DELETE FROM events WHERE event_id IN (SELECT event_id FROM events WHERE day < $1 LIMIT $2)",
                     {day, limit});
}

void Store::FinishUpload(std::int64_t uploadId, std::int64_t eventCount, std::int64_t badLines,
                         std::optional<std::int64_t> limitKB, std::int64_t logBytes) {
  const std::vector<SqlValue> params{uploadId, eventCount, badLines, OrNull(limitKB), logBytes};
  sql.Execute("UPDATE uploads SET event_count = $2, bad_lines = $3, limit_kb = $4, log_bytes = $5 WHERE upload_id = $1",
              params);
}

bool Store::RememberRequest(const std::string& clientId, const std::string& requestKey) {
  return sql.Execute(
             "INSERT INTO seen_requests (client_id, request_key, at_unix) VALUES ($1, $2, $3)"
             " ON CONFLICT (client_id, request_key) DO NOTHING",
             {clientId, requestKey, now}) == 1;
}

std::int64_t Store::RequestsSince(const std::string& clientId, std::int64_t sinceUnix) {
  const auto rows =
      sql.Query("SELECT COUNT(*) FROM seen_requests WHERE client_id = $1 AND at_unix >= $2", {clientId, sinceUnix});
  return rows.empty() ? 0 : rows[0].Int(0);
}

std::optional<std::int64_t> Store::SyncTimeBack(const std::string& clientId, std::int64_t count) {
  const auto rows = sql.Query("SELECT at_unix FROM syncs WHERE client_id = $1 ORDER BY sync_id DESC LIMIT 1 OFFSET $2",
                              {clientId, count - 1});
  if (rows.empty()) return std::nullopt;
  return rows[0].Int(0);
}

std::optional<std::string> Store::SettingValue(const std::string& productId, const std::string& key) {
  const auto rows =
      sql.Query("SELECT value FROM product_settings WHERE product_id = $1 AND setting = $2", {productId, key});
  if (rows.empty()) return std::nullopt;
  return rows[0].Text(0);
}

// Offers the active page with the lowest id that has no delivery row. The kind and the id text in
// the query must match what Deliver writes, or a page would be offered again and again.
std::optional<std::string> Store::TakeReachOut(const std::string& clientId, const std::string& productId) {
  const auto rows = sql.Query(
      "SELECT r.reachout_id, r.size, r.position, r.url FROM reachouts r WHERE r.product_id = $1 AND r.active = 1"
      " AND NOT EXISTS (SELECT 1 FROM deliveries d WHERE d.client_id = $2 AND d.kind = 'reachout'"
      " AND d.item = CAST(r.reachout_id AS TEXT)) ORDER BY r.reachout_id LIMIT 1",
      {productId, clientId});
  // When a racing request took the page first, this call gives nothing instead of trying the next
  // one; a later call finds that.
  if (rows.empty() || !Deliver(clientId, "reachout", rows[0].Text(0))) return std::nullopt;
  return "2|" + rows[0].Text(1) + "|" + rows[0].Text(2) + "|" + rows[0].Text(3);
}

std::optional<LatestVersion> Store::FindLatestVersion(const std::string& productId) {
  const auto rows = sql.Query(
      "SELECT internal_version, friendly_version, download_url, changelog_url FROM product_versions WHERE product_id = "
      "$1",
      {productId});
  if (rows.empty()) return std::nullopt;
  return LatestVersion{rows[0].Text(0), rows[0].Text(1), rows[0].Text(2), rows[0].Text(3)};
}

// Fetches all waiting messages to count them but takes just the first. With three waiting, the
// count is 3, the taken one included, and the next call reports 2. The type returned is the
// message's own, also when 0 was asked for.
PendingMessage Store::TakeMessage(const std::string& clientId, const std::string& productId, std::int64_t type) {
  const auto rows = sql.Query(
      "SELECT m.message_id, m.message_type, m.body FROM messages m WHERE m.product_id = $1 AND m.active = 1"
      " AND ($3 = 0 OR m.message_type = $3) AND NOT EXISTS (SELECT 1 FROM deliveries d WHERE d.client_id = $2"
      " AND d.kind = 'message' AND d.item = CAST(m.message_id AS TEXT)) ORDER BY m.message_id",
      {productId, clientId, type});
  PendingMessage pending;
  pending.count = static_cast<std::int64_t>(rows.size());
  if (rows.empty()) return pending;
  pending.id = rows[0].Int(0);
  pending.type = rows[0].Int(1);
  pending.body = rows[0].Text(2);
  // Another request of the same installation took it meanwhile.
  if (!Deliver(clientId, "message", rows[0].Text(0))) return PendingMessage{};
  return pending;
}

}  // namespace Quenwick::Server
