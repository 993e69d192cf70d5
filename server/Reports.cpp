#include "Reports.h"

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace Quenwick::Server {
namespace {

// Copies every cell as text, counts included. Cells meet their headings by position alone, so
// `columns`, `numeric` and the caller's SELECT list must keep the same order and length: moving a
// selected expression means moving its heading and flag too. Without rows the result still has its
// headings.
Table FromRows(const std::string& name, std::vector<std::string> columns, std::vector<bool> numeric,
               const std::vector<SqlRow>& rows) {
  Table table{name, std::move(columns), std::move(numeric), {}};
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.Size(); ++c) cells.push_back(row.Text(c));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

Table Installations(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT i.client_id, i.product_id, i.registered_at, i.last_seen_at,"
      " COALESCE((SELECT v.value FROM installation_values v WHERE v.client_id = i.client_id AND v.section = 'PRODINFO'"
      "   AND v.item = 'PRODVERSION'), ''),"
      " COALESCE((SELECT v.value FROM installation_values v WHERE v.client_id = i.client_id AND v.section = 'SYSINFO'"
      "   AND v.item = 'OS'), ''),"
      " (SELECT COUNT(*) FROM syncs s WHERE s.client_id = i.client_id),"
      " (SELECT COUNT(*) FROM uploads u WHERE u.client_id = i.client_id),"
      " COALESCE(i.uninstalled_at, '')"
      " FROM installations i WHERE ($1 = '' OR i.product_id = $1) ORDER BY i.registered_at, i.client_id",
      {product});
  return FromRows(
      "installations",
      {"client id", "product", "registered", "last seen", "version", "OS", "syncs", "uploads", "uninstalled"},
      {false, false, false, false, false, false, true, true, false}, rows);
}

Table Daily(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT d.day,"
      " (SELECT COUNT(*) FROM installations i WHERE i.registered_day = d.day AND ($1 = '' OR i.product_id = $1)),"
      " (SELECT COUNT(DISTINCT s.client_id) FROM syncs s WHERE s.day = d.day AND ($1 = '' OR s.product_id = $1)),"
      " (SELECT COUNT(*) FROM syncs s WHERE s.day = d.day AND ($1 = '' OR s.product_id = $1)),"
      " (SELECT COUNT(*) FROM uploads u WHERE u.day = d.day AND ($1 = '' OR u.product_id = $1)),"
      " (SELECT COALESCE(SUM(u.sessions), 0) FROM uploads u WHERE u.day = d.day AND ($1 = '' OR u.product_id = $1)),"
      " (SELECT COALESCE(SUM(u.runtime_minutes), 0) FROM uploads u WHERE u.day = d.day AND ($1 = '' OR u.product_id = "
      "$1))"
      " FROM (SELECT registered_day AS day FROM installations WHERE ($1 = '' OR product_id = $1)"
      "       UNION SELECT day FROM syncs WHERE ($1 = '' OR product_id = $1)) d ORDER BY d.day",
      {product});
  return FromRows(
      "daily", {"day", "new installations", "active installations", "syncs", "uploads", "sessions", "run time (min)"},
      {false, true, true, true, true, true, true}, rows);
}

Table EventsByName(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END AS event_name, COUNT(*),"
      " COUNT(DISTINCT client_id), MIN(day), MAX(day) FROM events WHERE ($1 = '' OR product_id = $1)"
      " GROUP BY code, CASE WHEN code IN ('0010', '0014') THEN name ELSE '' END"
      " ORDER BY COUNT(*) DESC, code, event_name",
      {product});
  Table table{"events",
              {"event", "code", "count", "installations", "first day", "last day"},
              {false, false, true, true, false, false},
              {}};
  for (const auto& row : rows) {
    table.rows.push_back(
        {EventLabel(row.Text(0), row.Text(1)), row.Text(0), row.Text(2), row.Text(3), row.Text(4), row.Text(5)});
  }
  return table;
}

// Each SUM adds 1 for a matching line and 0 otherwise, so one pass gives all the counts. A day
// with two lines of 0010, one of 0008 and two of 0002 shows 5 lines, 2 custom events, 1 exception
// and 0 session starts. Lines of other codes count only in the total.
Table EventsByDay(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT day, COUNT(*), SUM(CASE WHEN code IN ('0010', '0014') THEN 1 ELSE 0 END),"
      " SUM(CASE WHEN code = '0008' THEN 1 ELSE 0 END), SUM(CASE WHEN code = '0012' THEN 1 ELSE 0 END),"
      " COUNT(DISTINCT client_id) FROM events WHERE ($1 = '' OR product_id = $1) GROUP BY day ORDER BY day",
      {product});
  return FromRows("events-daily", {"day", "lines", "custom events", "exceptions", "session starts", "installations"},
                  {false, true, true, true, true, true}, rows);
}

Table Features(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT f.product_id, f.name, COUNT(*), MIN(f.first_seen_at),"
      " (SELECT COUNT(*) FROM events e WHERE e.product_id = f.product_id AND e.code IN ('0010', '0014')"
      "   AND e.name = f.name)"
      " FROM features f WHERE ($1 = '' OR f.product_id = $1) GROUP BY f.product_id, f.name ORDER BY f.product_id, "
      "f.name",
      {product});
  return FromRows("features", {"product", "feature", "installations", "first seen", "events tracked"},
                  {false, false, true, false, true}, rows);
}

// For code 0008 the general columns name, value and details are shown as class, method and
// message. All three form the group, so messages that differ in any character get separate rows.
Table Exceptions(SqlConnection& sql, const std::string& product) {
  const auto rows = sql.Query(
      "SELECT name, value, details, COUNT(*), COUNT(DISTINCT client_id), MAX(at) FROM events"
      " WHERE code = '0008' AND ($1 = '' OR product_id = $1) GROUP BY name, value, details"
      " ORDER BY COUNT(*) DESC, name, value, details",
      {product});
  return FromRows("exceptions", {"class", "method", "message", "count", "installations", "last seen"},
                  {false, false, false, true, true, false}, rows);
}

// Runs one query per category and appends the results to a single table, so categories appear in
// the order of kCategories and values within each by falling count.
Table SystemInfo(SqlConnection& sql, const std::string& product) {
  struct Category {
    const char* item;
    const char* label;
  };
  // The size must follow the entries: too small does not compile, and too large leaves null
  // pointers that std::string cannot be built from.
  static constexpr std::array<Category, 10> kCategories{{{"OS", "OS"},
                                                         {"OSWORDLENGTH", "OS word length"},
                                                         {"CPUARCHITECTURE", "architecture"},
                                                         {"PROCESSORCOUNT", "processors"},
                                                         {"CORECOUNT", "cores"},
                                                         {"RAM", "memory"},
                                                         {"SCREENCOUNT", "screens"},
                                                         {"SCREENRESOLUTION", "screen resolution"},
                                                         {"CURRENTCULTURE", "culture"},
                                                         {"CURRENTUICULTURE", "UI culture"}}};
  static const std::map<std::string, std::string> kArchitectures{
      {"0", "x86"}, {"5", "ARM"}, {"6", "IA-64"}, {"9", "x64"}, {"12", "ARM64"}};
  Table table{"sysinfo", {"category", "value", "installations", "share"}, {false, false, true, true}, {}};
  for (const auto& category : kCategories) {
    const auto rows = sql.Query(
        "SELECT v.value, COUNT(*) FROM installation_values v JOIN installations i ON i.client_id = v.client_id"
        " WHERE v.section = 'SYSINFO' AND v.item = $2 AND ($1 = '' OR i.product_id = $1)"
        " GROUP BY v.value ORDER BY COUNT(*) DESC, v.value",
        {product, std::string(category.item)});
    // Shares are of the installations counted for this item, not of all installations: values held
    // by 3 and 1 give a total of 4 and shares of 75.0% and 25.0%. The sum must be finished before
    // the next loop divides by it. It cannot be 0 there, since every group counts at least one
    // row.
    std::int64_t total = 0;
    for (const auto& row : rows) total += row.Int(1);
    for (const auto& row : rows) {
      std::string value = row.Text(0);
      // The stored number stays in front of the name, so "9" becomes "9 (x64)" and an unlisted
      // number is shown bare.
      if (std::string(category.item) == "CPUARCHITECTURE") {
        const auto name = kArchitectures.find(value);
        if (name != kArchitectures.end()) value += " (" + name->second + ")";
      }
      std::array<char, 16> share{};
      std::snprintf(share.data(), share.size(), "%.1f%%",
                    100.0 * static_cast<double>(row.Int(1)) / static_cast<double>(total));
      table.rows.push_back({category.label, value, row.Text(1), share.data()});
    }
  }
  return table;
}

Table Refusals(SqlConnection& sql, const std::string&) {
  const auto rows = sql.Query(
      "SELECT minute, remote, status, count, path, rtype, client_id, reason FROM refusal_counts"
      " ORDER BY minute DESC, count DESC, refusal_count_id LIMIT 200");
  return FromRows("refusals", {"minute", "remote", "status", "count", "path", "rtype", "client id", "reason"},
                  {false, false, true, true, false, false, false, false}, rows);
}

using ReportFunction = Table (*)(SqlConnection&, const std::string&);

const std::map<std::string, ReportFunction>& Functions() {
  static const std::map<std::string, ReportFunction> functions{
      {"installations", Installations}, {"daily", Daily},       {"events", EventsByName},
      {"events-daily", EventsByDay},    {"features", Features}, {"exceptions", Exceptions},
      {"sysinfo", SystemInfo},          {"refusals", Refusals}};
  return functions;
}

}  // namespace

std::string EventLabel(const std::string& code, const std::string& name) {
  static const std::map<std::string, std::string> labels{{"0001", "App Start"},
                                                         {"0002", "App Stop"},
                                                         {"0008", "Exception"},
                                                         {"0011", "App Uninstall"},
                                                         {"0012", "Session Start"},
                                                         {"0013", "Session Stop"},
                                                         {"0015", "Session Resume"},
                                                         {"0016", "Session Suspend"},
                                                         {"0017", "Session Resume"},
                                                         {"0018", "Session Suspend"},
                                                         {"9001", "Log size limit reached"}};
  if (code == "0010" || code == "0014") return name;
  const auto found = labels.find(code);
  return found == labels.end() ? "code " + code : found->second;
}

const std::vector<ReportInfo>& Reports() {
  static const std::vector<ReportInfo> reports{
      {"installations", "every installation: registration, last contact, version, OS, syncs, uploads"},
      {"daily", "per day: new and active installations, syncs, uploads, sessions and run time"},
      {"events", "event lines by event name (custom events by feature name)"},
      {"events-daily", "event lines per day: custom events, exceptions, session starts"},
      {"features", "feature names the installations reported"},
      {"exceptions", "exceptions by class, method and message"},
      {"sysinfo", "installations by OS, memory, architecture, screens and cultures"},
      {"refusals", "refused requests per minute, address and reason, newest first"}};
  return reports;
}

// Only Functions decides whether a name is known; a name listed in Reports alone would still throw
// here.
Table RunReport(SqlConnection& sql, const std::string& name, const std::string& product) {
  const auto found = Functions().find(name);
  if (found == Functions().end()) throw std::invalid_argument("unknown report '" + name + "'");
  return found->second(sql, product);
}

}  // namespace Quenwick::Server
