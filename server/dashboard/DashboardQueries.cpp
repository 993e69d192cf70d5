#include "dashboard/DashboardQueries.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Reports.h"
#include "Settings.h"
#include "Store.h"
#include "Text.h"
#include "dashboard/Accounts.h"
#include "dashboard/JsonOut.h"

namespace Quenwick::Server {
namespace {

constexpr int kTopNames = 50;
constexpr int kTrendNames = 8;
constexpr const char* kCustomEvent = "code IN ('0010', '0014')";

std::optional<std::chrono::sys_days> ParseDay(const std::string& text) {
  const auto at = ParseIsoTime(text + "T00:00:00");
  if (!at || IsoDay(*at) != text) return std::nullopt;
  return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{*at}});
}

std::string DayText(std::chrono::sys_days day) {
  return IsoDay(std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count());
}

// Every day of the period, so that a chart shows the quiet days as zeros.
std::vector<std::string> Days(const ApiQuery& query) {
  std::vector<std::string> days;
  const auto last = *ParseDay(query.to);
  for (auto day = *ParseDay(query.from); day <= last; day += std::chrono::days{1}) days.push_back(DayText(day));
  return days;
}

std::vector<SqlValue> Period(const ApiQuery& query) { return {query.product, query.from, query.to}; }

void WritePeriod(JsonOut& out, const ApiQuery& query) {
  out.Key("product").String(query.product).Key("from").String(query.from).Key("to").String(query.to);
}

void WriteDays(JsonOut& out, const std::vector<std::string>& days) {
  out.Key("days").Array();
  for (const auto& day : days) out.String(day);
  out.End();
}

// The first `width` columns of a row: the name of what a rollup counts.
using GroupKey = std::vector<std::string>;

GroupKey KeyOf(const SqlRow& row, std::size_t width) {
  GroupKey key;
  for (std::size_t c = 0; c < width; ++c) key.push_back(row.Text(c));
  return key;
}

std::map<GroupKey, std::vector<const SqlRow*>> RowsByKey(const std::vector<SqlRow>& rows, std::size_t width) {
  std::map<GroupKey, std::vector<const SqlRow*>> grouped;
  for (const auto& row : rows) grouped[KeyOf(row, width)].push_back(&row);
  return grouped;
}

// How many installations ever reported each name of an all-time rollup
// (one row per name and installation; `columns`, separated by commas, make
// the name), as the admin reports count them: the raw lines may be gone after
// --retain-days.
std::map<GroupKey, std::int64_t> InstallationsEver(SqlConnection& sql, const std::string& table,
                                                   const std::string& columns, const std::string& product) {
  const auto width = static_cast<std::size_t>(std::count(columns.begin(), columns.end(), ',')) + 1;
  std::map<GroupKey, std::int64_t> installations;
  for (const auto& row : sql.Query(
           "SELECT " + columns + ", COUNT(*) FROM " + table + " WHERE product_id = $1 GROUP BY " + columns, {product}))
    installations[KeyOf(row, width)] = row.Int(width);
  return installations;
}

// Counts per day of a query giving (day, count...) rows, as one array per
// count over every day of the period.
void WriteSeries(JsonOut& out, const std::vector<std::string>& days, const std::vector<SqlRow>& rows,
                 const std::vector<std::string>& names) {
  std::map<std::string, const SqlRow*> byDay;
  for (const auto& row : rows) byDay[row.Text(0)] = &row;
  for (std::size_t c = 0; c < names.size(); ++c) {
    out.Key(names[c]).Array();
    for (const auto& day : days) {
      const auto found = byDay.find(day);
      out.Int(found == byDay.end() ? 0 : found->second->Int(c + 1));
    }
    out.End();
  }
}

// One array over every day of the period from rows holding a day and a count
// at the columns given.
void WriteDaily(JsonOut& out, const std::string& key, const std::vector<std::string>& days,
                const std::vector<const SqlRow*>& rows, std::size_t dayColumn, std::size_t countColumn) {
  std::map<std::string, std::int64_t> byDay;
  for (const SqlRow* row : rows) byDay[row->Text(dayColumn)] = row->Int(countColumn);
  out.Key(key).Array();
  for (const auto& day : days) {
    const auto found = byDay.find(day);
    out.Int(found == byDay.end() ? 0 : found->second);
  }
  out.End();
}

std::string Products(SqlConnection& sql, const ApiQuery&) {
  JsonOut out;
  out.Object().Key("products").Array();
  for (const auto& product : Store(sql, 0).Products()) {
    out.Object()
        .Key("product")
        .String(product.productId)
        .Key("created")
        .String(product.createdAt)
        .Key("installations")
        .Int(product.installations)
        .End();
  }
  out.End().End();
  return out.Take();
}

// As the admin's daily report, for one product and the period.
std::string Overview(SqlConnection& sql, const ApiQuery& query) {
  const auto days = Days(query);
  const auto registered = sql.Query(
      "SELECT registered_day, COUNT(*) FROM installations WHERE product_id = $1 AND registered_day BETWEEN $2 AND $3"
      " GROUP BY registered_day",
      Period(query));
  const auto syncs = sql.Query(
      "SELECT day, COUNT(DISTINCT client_id), COUNT(*) FROM syncs WHERE product_id = $1 AND day BETWEEN $2 AND $3"
      " GROUP BY day",
      Period(query));
  const auto uploads = sql.Query(
      "SELECT day, COUNT(*), COALESCE(SUM(sessions), 0), COALESCE(SUM(runtime_minutes), 0) FROM uploads"
      " WHERE product_id = $1 AND day BETWEEN $2 AND $3 GROUP BY day",
      Period(query));
  const auto totals = sql.Query(
      "SELECT (SELECT COUNT(*) FROM installations WHERE product_id = $1),"
      " (SELECT COUNT(DISTINCT client_id) FROM syncs WHERE product_id = $1 AND day BETWEEN $2 AND $3)",
      Period(query));
  JsonOut out;
  out.Object();
  WritePeriod(out, query);
  WriteDays(out, days);
  WriteSeries(out, days, registered, {"new installations"});
  WriteSeries(out, days, syncs, {"active installations", "syncs"});
  WriteSeries(out, days, uploads, {"uploads", "sessions", "run time (min)"});
  std::int64_t sessions = 0, minutes = 0, syncCount = 0, fresh = 0;
  for (const auto& row : uploads) sessions += row.Int(2), minutes += row.Int(3);
  for (const auto& row : syncs) syncCount += row.Int(2);
  for (const auto& row : registered) fresh += row.Int(1);
  out.Key("totals")
      .Object()
      .Key("installations")
      .Int(totals[0].Int(0))
      .Key("active installations")
      .Int(totals[0].Int(1))
      .Key("new installations")
      .Int(fresh)
      .Key("syncs")
      .Int(syncCount)
      .Key("sessions")
      .Int(sessions)
      .Key("run time (min)")
      .Int(minutes)
      .Key("minutes per session")
      .Int(sessions == 0 ? 0 : minutes / sessions)
      .End();
  out.End();
  return out.Take();
}

// The period's counts come from the daily rollups, the installations from
// the all-time ones.
std::string Events(SqlConnection& sql, const ApiQuery& query) {
  const auto days = Days(query);
  const auto top = sql.Query(
      "SELECT code, event_name, SUM(lines), MIN(day), MAX(day) FROM daily_events"
      " WHERE product_id = $1 AND day BETWEEN $2 AND $3 GROUP BY code, event_name"
      " ORDER BY SUM(lines) DESC, code, event_name LIMIT " +
          std::to_string(kTopNames),
      Period(query));
  auto installations = InstallationsEver(sql, "event_clients", "code, event_name", query.product);
  JsonOut out;
  out.Object();
  WritePeriod(out, query);
  WriteDays(out, days);
  out.Key("events").Array();
  for (const auto& row : top) {
    out.Object()
        .Key("event")
        .String(EventLabel(row.Text(0), row.Text(1)))
        .Key("code")
        .String(row.Text(0))
        .Key("count")
        .Int(row.Int(2))
        .Key("installations")
        .Int(installations[KeyOf(row, 2)])
        .Key("first day")
        .String(row.Text(3))
        .Key("last day")
        .String(row.Text(4))
        .End();
  }
  out.End();
  const auto perDay = sql.Query(
      "SELECT code, event_name, day, lines FROM daily_events WHERE product_id = $1 AND day BETWEEN $2 AND $3",
      Period(query));
  auto byName = RowsByKey(perDay, 2);
  out.Key("trend").Array();
  for (std::size_t i = 0; i < top.size() && i < kTrendNames; ++i) {
    out.Object().Key("event").String(EventLabel(top[i].Text(0), top[i].Text(1)));
    WriteDaily(out, "counts", days, byName[KeyOf(top[i], 2)], 2, 3);
    out.End();
  }
  out.End().End();
  return out.Take();
}

// The whitelist's names, the names reported and the names tracked in the
// period; a whitelisted name without a tracked event was never used.
std::string Features(SqlConnection& sql, const ApiQuery& query) {
  const auto whitelist = Store(sql, 0).SettingValue(query.product, "ftwhitelist").value_or("");
  std::set<std::string> listed;
  for (const auto& name : Split(whitelist, ";"))
    if (!Trim(name).empty()) listed.insert(std::string(Trim(name)));
  const auto tracked = sql.Query(std::string("SELECT event_name, SUM(lines) FROM daily_events"
                                             " WHERE product_id = $1 AND day BETWEEN $2 AND $3 AND ") +
                                     kCustomEvent + " GROUP BY event_name",
                                 Period(query));
  const auto tracking = sql.Query(std::string("SELECT event_name, COUNT(DISTINCT client_id) FROM event_clients"
                                              " WHERE product_id = $1 AND ") +
                                      kCustomEvent + " GROUP BY event_name",
                                  {query.product});
  const auto reported = sql.Query(
      "SELECT name, COUNT(*), MIN(first_seen_at) FROM features WHERE product_id = $1 GROUP BY name", {query.product});
  std::map<std::string, std::array<std::int64_t, 3>> counts;  // events, installations tracking, reporting
  std::map<std::string, std::string> firstSeen;
  for (const auto& name : listed) counts[name];
  for (const auto& row : tracked) counts[row.Text(0)][0] = row.Int(1);
  for (const auto& row : tracking)
    if (const auto found = counts.find(row.Text(0)); found != counts.end()) found->second[1] = row.Int(1);
  for (const auto& row : reported) counts[row.Text(0)][2] = row.Int(1), firstSeen[row.Text(0)] = row.Text(2);
  JsonOut out;
  out.Object();
  WritePeriod(out, query);
  out.Key("features").Array();
  for (const auto& [feature, count] : counts) {
    out.Object()
        .Key("feature")
        .String(feature)
        .Key("whitelisted")
        .Bool(listed.count(feature) != 0)
        .Key("events")
        .Int(count[0])
        .Key("installations")
        .Int(count[1])
        .Key("installations reporting")
        .Int(count[2])
        .Key("first seen")
        .String(firstSeen[feature])
        .End();
  }
  out.End().Key("never used").Array();
  for (const auto& feature : listed)
    if (counts[feature][0] == 0) out.String(feature);
  out.End().End();
  return out.Take();
}

std::string Exceptions(SqlConnection& sql, const ApiQuery& query) {
  const auto days = Days(query);
  const auto groups = sql.Query(
      "SELECT class, method, message, SUM(lines), MIN(day), MAX(last_at) FROM daily_exceptions"
      " WHERE product_id = $1 AND day BETWEEN $2 AND $3 GROUP BY class, method, message"
      " ORDER BY SUM(lines) DESC, class, method, message LIMIT " +
          std::to_string(kTopNames),
      Period(query));
  auto installations = InstallationsEver(sql, "exception_clients", "class, method, message", query.product);
  const auto perDay = sql.Query(
      "SELECT class, method, message, day, lines FROM daily_exceptions WHERE product_id = $1"
      " AND day BETWEEN $2 AND $3",
      Period(query));
  auto byGroup = RowsByKey(perDay, 3);
  JsonOut out;
  out.Object();
  WritePeriod(out, query);
  WriteDays(out, days);
  out.Key("exceptions").Array();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& row = groups[i];
    const GroupKey group = KeyOf(row, 3);
    out.Object()
        .Key("class")
        .String(row.Text(0))
        .Key("method")
        .String(row.Text(1))
        .Key("message")
        .String(row.Text(2))
        .Key("count")
        .Int(row.Int(3))
        .Key("installations")
        .Int(installations[group])
        .Key("first day")
        .String(row.Text(4))
        .Key("last seen")
        .String(row.Text(5));
    if (i < kTrendNames) WriteDaily(out, "trend", days, byGroup[group], 3, 4);
    out.End();
  }
  out.End().End();
  return out.Take();
}

// Installations active each day by the version they run now.
std::string Versions(SqlConnection& sql, const ApiQuery& query) {
  const auto days = Days(query);
  const auto rows = sql.Query(
      "SELECT s.day, COALESCE(v.value, ''), COUNT(DISTINCT s.client_id) FROM syncs s"
      " LEFT JOIN installation_values v ON v.client_id = s.client_id AND v.section = 'PRODINFO'"
      " AND v.item = 'PRODVERSION' WHERE s.product_id = $1 AND s.day BETWEEN $2 AND $3"
      " GROUP BY s.day, COALESCE(v.value, '')",
      Period(query));
  const auto now = sql.Query(
      "SELECT COALESCE(v.value, ''), COUNT(*) FROM installations i LEFT JOIN installation_values v"
      " ON v.client_id = i.client_id AND v.section = 'PRODINFO' AND v.item = 'PRODVERSION'"
      " WHERE i.product_id = $1 GROUP BY COALESCE(v.value, '') ORDER BY COUNT(*) DESC, 1",
      {query.product});
  std::map<std::string, std::map<std::string, std::int64_t>> perVersion;
  for (const auto& row : rows) perVersion[row.Text(1)][row.Text(0)] = row.Int(2);
  JsonOut out;
  out.Object();
  WritePeriod(out, query);
  WriteDays(out, days);
  out.Key("versions").Array();
  for (const auto& row : now) {
    out.Object().Key("version").String(row.Text(0)).Key("installations").Int(row.Int(1)).Key("active").Array();
    const auto& counts = perVersion[row.Text(0)];
    for (const auto& day : days) {
      const auto found = counts.find(day);
      out.Int(found == counts.end() ? 0 : found->second);
    }
    out.End().End();
  }
  out.End().End();
  return out.Take();
}

// The admin's sysinfo report for the product, by category.
std::string SystemInformation(SqlConnection& sql, const ApiQuery& query) {
  const Table table = RunReport(sql, "sysinfo", query.product);
  JsonOut out;
  out.Object().Key("product").String(query.product).Key("categories").Array();
  std::string category;
  for (const auto& row : table.rows) {
    if (row[0] != category) {
      if (!category.empty()) out.End().End();
      category = row[0];
      out.Object().Key("category").String(category).Key("values").Array();
    }
    out.Object().Key("value").String(row[1]).Key("installations").Number(row[2]).Key("share").String(row[3]).End();
  }
  if (!category.empty()) out.End().End();
  out.End().End();
  return out.Take();
}

std::string InstallationList(SqlConnection& sql, const ApiQuery& query) {
  const std::string pattern = "%" + query.search + "%";
  const auto rows = sql.Query(
      "SELECT i.client_id, COALESCE(ver.value, ''), COALESCE(os.value, ''), i.registered_at, i.last_seen_at,"
      " (SELECT COUNT(*) FROM syncs s WHERE s.client_id = i.client_id), COALESCE(i.uninstalled_at, '')"
      " FROM installations i"
      " LEFT JOIN installation_values ver ON ver.client_id = i.client_id AND ver.section = 'PRODINFO'"
      "   AND ver.item = 'PRODVERSION'"
      " LEFT JOIN installation_values os ON os.client_id = i.client_id AND os.section = 'SYSINFO' AND os.item = 'OS'"
      " WHERE i.product_id = $1 AND ($2 = '' OR i.client_id LIKE $3 OR ver.value LIKE $3 OR os.value LIKE $3)"
      " ORDER BY i.last_seen_at DESC, i.client_id LIMIT 200",
      {query.product, query.search, pattern});
  JsonOut out;
  out.Object().Key("product").String(query.product).Key("search").String(query.search).Key("installations").Array();
  for (const auto& row : rows) {
    out.Object()
        .Key("client id")
        .String(row.Text(0))
        .Key("version")
        .String(row.Text(1))
        .Key("OS")
        .String(row.Text(2))
        .Key("registered")
        .String(row.Text(3))
        .Key("last seen")
        .String(row.Text(4))
        .Key("syncs")
        .Int(row.Int(5))
        .Key("uninstalled")
        .String(row.Text(6))
        .End();
  }
  out.End().End();
  return out.Take();
}

// One installation: what it reported last, its syncs and uploads, its events per day.
std::string OneInstallation(SqlConnection& sql, const ApiQuery& query) {
  const auto found = sql.Query(
      "SELECT client_id, product_id, registered_at, last_seen_at, COALESCE(uninstalled_at, ''),"
      " COALESCE(pending_instruction, ''), sdk_version FROM installations WHERE client_id = $1",
      {query.client});
  if (found.empty()) throw std::out_of_range("no installation " + query.client);
  const auto& i = found[0];
  JsonOut out;
  out.Object()
      .Key("client id")
      .String(i.Text(0))
      .Key("product")
      .String(i.Text(1))
      .Key("registered")
      .String(i.Text(2))
      .Key("last seen")
      .String(i.Text(3))
      .Key("uninstalled")
      .String(i.Text(4))
      .Key("pending instruction")
      .String(i.Text(5))
      .Key("library version")
      .String(i.Text(6));
  out.Key("values").Array();
  for (const auto& row : sql.Query("SELECT section, item, value, updated_at FROM installation_values"
                                   " WHERE client_id = $1 ORDER BY section, item",
                                   {query.client})) {
    out.Object()
        .Key("section")
        .String(row.Text(0))
        .Key("item")
        .String(row.Text(1))
        .Key("value")
        .String(row.Text(2))
        .Key("updated")
        .String(row.Text(3))
        .End();
  }
  out.End().Key("syncs").Array();
  for (const auto& row : sql.Query("SELECT at, sessions, runtime_minutes, upload_state FROM syncs WHERE client_id = $1"
                                   " ORDER BY sync_id DESC LIMIT 100",
                                   {query.client})) {
    out.Object()
        .Key("at")
        .String(row.Text(0))
        .Key("sessions")
        .Int(row.Int(1))
        .Key("run time (min)")
        .Int(row.Int(2))
        .Key("upload")
        .String(row.Text(3))
        .End();
  }
  out.End().Key("events").Array();
  // Through its uploads: the events are indexed by upload, not by installation.
  for (const auto& row :
       sql.Query("SELECT e.day, COUNT(*), SUM(CASE WHEN e.code = '0008' THEN 1 ELSE 0 END) FROM uploads u"
                 " JOIN events e ON e.upload_id = u.upload_id WHERE u.client_id = $1 AND e.client_id = $1"
                 " GROUP BY e.day ORDER BY e.day DESC LIMIT 100",
                 {query.client})) {
    out.Object().Key("day").String(row.Text(0)).Key("lines").Int(row.Int(1)).Key("exceptions").Int(row.Int(2)).End();
  }
  out.End().End();
  return out.Take();
}

// What was refused and why, from the counts per minute, over the period.
std::string Refusals(SqlConnection& sql, const ApiQuery& query) {
  const std::vector<SqlValue> period{query.from, query.to + "T23:59"};
  const auto reasons = sql.Query(
      "SELECT status, reason, SUM(count), COUNT(DISTINCT remote), MIN(minute), MAX(minute) FROM refusal_counts"
      " WHERE minute BETWEEN $1 AND $2 GROUP BY status, reason ORDER BY SUM(count) DESC, status, reason LIMIT 200",
      period);
  const auto latest = sql.Query(
      "SELECT minute, remote, status, count, path, rtype, client_id, reason FROM refusal_counts"
      " WHERE minute BETWEEN $1 AND $2 ORDER BY minute DESC, count DESC, refusal_count_id LIMIT 100",
      period);
  JsonOut out;
  out.Object().Key("from").String(query.from).Key("to").String(query.to).Key("reasons").Array();
  for (const auto& row : reasons) {
    out.Object()
        .Key("status")
        .Int(row.Int(0))
        .Key("reason")
        .String(row.Text(1))
        .Key("count")
        .Int(row.Int(2))
        .Key("addresses")
        .Int(row.Int(3))
        .Key("first")
        .String(row.Text(4))
        .Key("last")
        .String(row.Text(5))
        .End();
  }
  out.End().Key("latest").Array();
  for (const auto& row : latest) {
    out.Object()
        .Key("minute")
        .String(row.Text(0))
        .Key("remote")
        .String(row.Text(1))
        .Key("status")
        .Int(row.Int(2))
        .Key("count")
        .Int(row.Int(3))
        .Key("path")
        .String(row.Text(4))
        .Key("rtype")
        .String(row.Text(5))
        .Key("client id")
        .String(row.Text(6))
        .Key("reason")
        .String(row.Text(7))
        .End();
  }
  out.End().End();
  return out.Take();
}

// The product's settings, latest version and queue, and the dashboard's changes to it.
std::string Configuration(SqlConnection& sql, const ApiQuery& query) {
  Store store(sql, 0);
  JsonOut out;
  out.Object().Key("product").String(query.product).Key("settings").Array();
  for (const auto& setting : store.ProductSettings(query.product)) {
    out.Object()
        .Key("key")
        .String(setting.key)
        .Key("value")
        .String(setting.value)
        .Key("revision")
        .Int(setting.revision)
        .End();
  }
  out.End().Key("latest version");
  if (const auto version = store.FindLatestVersion(query.product)) {
    out.Object()
        .Key("internal")
        .String(version->internal)
        .Key("friendly")
        .String(version->friendly)
        .Key("download")
        .String(version->downloadUrl)
        .Key("changelog")
        .String(version->changelogUrl)
        .End();
  } else {
    out.Null();
  }
  out.Key("queue").Array();
  for (const auto& message : store.QueuedMessages(query.product)) {
    out.Object()
        .Key("kind")
        .String("message")
        .Key("id")
        .Int(message.id)
        .Key("content")
        .String((message.type == 1 ? "text: " : "URL: ") + message.body)
        .Key("created")
        .String(message.createdAt)
        .Key("delivered")
        .Int(message.deliveries)
        .End();
  }
  for (const auto& page : store.QueuedReachOuts(query.product)) {
    out.Object()
        .Key("kind")
        .String("reachout")
        .Key("id")
        .Int(page.id)
        .Key("content")
        .String(page.size + " at " + std::to_string(page.position) + ": " + page.url)
        .Key("created")
        .String(page.createdAt)
        .Key("delivered")
        .Int(page.deliveries)
        .End();
  }
  out.End().Key("keys").Array();
  for (const auto& key : SettingKeys())
    out.Object().Key("key").String(key.name).Key("meaning").String(key.meaning).End();
  out.End().Key("changes").Array();
  for (const auto& change : Accounts(sql, 0).Changes(query.product, 100)) {
    out.Object()
        .Key("at")
        .String(change.at)
        .Key("user")
        .String(change.user)
        .Key("action")
        .String(change.action)
        .Key("detail")
        .String(change.detail)
        .End();
  }
  out.End().End();
  return out.Take();
}

}  // namespace

ApiQuery MakeApiQuery(const std::map<std::string, std::string>& parameters, std::int64_t nowUnix) {
  const auto value = [&](const char* name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
  };
  ApiQuery query{value("product"), value("from"), value("to"), value("search"), value("client")};
  if (query.to.empty()) query.to = IsoDay(nowUnix);
  const auto to = ParseDay(query.to);
  if (!to) throw std::invalid_argument("to takes a day, YYYY-MM-DD");
  if (query.from.empty()) query.from = DayText(*to - std::chrono::days{29});
  const auto from = ParseDay(query.from);
  if (!from) throw std::invalid_argument("from takes a day, YYYY-MM-DD");
  if (*from > *to) throw std::invalid_argument("the period ends before it starts");
  if (*to - *from > std::chrono::days{3660}) throw std::invalid_argument("a period is at most ten years");
  return query;
}

ApiReader FindApiReader(const std::string& name) {
  static const std::map<std::string, ApiReader> readers{{"products", Products},
                                                        {"overview", Overview},
                                                        {"events", Events},
                                                        {"features", Features},
                                                        {"exceptions", Exceptions},
                                                        {"versions", Versions},
                                                        {"sysinfo", SystemInformation},
                                                        {"installations", InstallationList},
                                                        {"installation", OneInstallation},
                                                        {"refusals", Refusals},
                                                        {"configuration", Configuration}};
  const auto found = readers.find(name);
  return found == readers.end() ? nullptr : found->second;
}

}  // namespace Quenwick::Server
