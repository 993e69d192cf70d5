#include "Store.h"

// The daily rollups' readers: what the reports (and any other view of the
// data) read instead of the raw event lines.
namespace Quenwick::Server {

std::vector<EventCount> Store::EventCounts(const std::string& productId) {
  std::vector<EventCount> counts;
  for (const SqlRow& row :
       sql.Query("SELECT d.code, d.event_name, d.total, COALESCE(c.installations, 0), d.first_day, d.last_day FROM"
                 " (SELECT code, event_name, SUM(lines) AS total, MIN(day) AS first_day, MAX(day) AS last_day"
                 "  FROM daily_events WHERE ($1 = '' OR product_id = $1) GROUP BY code, event_name) d LEFT JOIN"
                 " (SELECT code, event_name, COUNT(*) AS installations FROM event_clients"
                 "  WHERE ($1 = '' OR product_id = $1) GROUP BY code, event_name) c"
                 " ON c.code = d.code AND c.event_name = d.event_name ORDER BY d.total DESC, d.code, d.event_name",
                 {productId})) {
    counts.push_back({row.Text(0), row.Text(1), row.Int(2), row.Int(3), row.Text(4), row.Text(5)});
  }
  return counts;
}

std::vector<DayEventCounts> Store::DailyEventCounts(const std::string& productId) {
  std::vector<DayEventCounts> days;
  for (const SqlRow& row : sql.Query(
           "SELECT d.day, d.total, d.custom, d.exceptions, d.starts, COALESCE(c.installations, 0) FROM"
           " (SELECT day, SUM(lines) AS total, SUM(CASE WHEN code IN ('0010', '0014') THEN lines ELSE 0 END) AS custom,"
           "  SUM(CASE WHEN code = '0008' THEN lines ELSE 0 END) AS exceptions,"
           "  SUM(CASE WHEN code = '0012' THEN lines ELSE 0 END) AS starts FROM daily_events"
           "  WHERE ($1 = '' OR product_id = $1) GROUP BY day) d LEFT JOIN"
           " (SELECT day, COUNT(*) AS installations FROM daily_clients"
           "  WHERE ($1 = '' OR product_id = $1) GROUP BY day) c ON c.day = d.day ORDER BY d.day",
           {productId})) {
    days.push_back({row.Text(0), row.Int(1), row.Int(2), row.Int(3), row.Int(4), row.Int(5)});
  }
  return days;
}

std::vector<ExceptionCount> Store::ExceptionCounts(const std::string& productId) {
  std::vector<ExceptionCount> counts;
  for (const SqlRow& row :
       sql.Query("SELECT d.class, d.method, d.message, d.total, COALESCE(c.installations, 0), d.last_at FROM"
                 " (SELECT class, method, message, SUM(lines) AS total, MAX(last_at) AS last_at FROM daily_exceptions"
                 "  WHERE ($1 = '' OR product_id = $1) GROUP BY class, method, message) d LEFT JOIN"
                 " (SELECT class, method, message, COUNT(*) AS installations FROM exception_clients"
                 "  WHERE ($1 = '' OR product_id = $1) GROUP BY class, method, message) c"
                 " ON c.class = d.class AND c.method = d.method AND c.message = d.message"
                 " ORDER BY d.total DESC, d.class, d.method, d.message",
                 {productId})) {
    counts.push_back({row.Text(0), row.Text(1), row.Text(2), row.Int(3), row.Int(4), row.Text(5)});
  }
  return counts;
}

}  // namespace Quenwick::Server
