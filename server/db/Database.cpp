/*
 * Opens the configured engine and lends its connections out through Lease. Database::Open picks a
 * factory for SQLite or PostgreSQL, and each Lease takes an idle connection or has the factory
 * make one, then hands it back when it ends. The idle list and the count of leases are shared
 * between threads and change only under guard.
 */
#include <charconv>
#include <filesystem>

#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

// A decimal integer, optionally signed, blanks around it allowed; nothing else.
// The same reading as the server's text helpers give, kept here so that the
// database layer needs nothing above it.
std::optional<std::int64_t> IntegerOf(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // std::from_chars takes a minus sign but no plus, so "+5" has to lose its sign first. Trailing
  // characters ("12x") and values beyond 64 bits both end as nullopt below.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t SqlRow::Int(std::size_t column) const {
  const auto& cell = cells.at(column);
  if (!cell) return 0;
  // PostgreSQL gives sums as numeric text ("12" or "12.0").
  std::string_view text = *cell;
  // The fraction is cut, not rounded: "12.7" reads as 12. A NULL cell has already returned 0
  // above, which suits a sum or maximum over no rows.
  if (const auto dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  const auto value = IntegerOf(text);
  if (!value) throw DatabaseError("column holds no integer: " + *cell);
  return *value;
}

Database::Database(Engine engine, Factory make, std::size_t connections)
    : kind(engine), factory(std::move(make)), capacity(connections == 0 ? 1 : connections) {}

std::unique_ptr<Database> Database::Open(const std::string& dataFolder, const std::string& url, std::size_t connections,
                                         const std::string& password) {
  std::unique_ptr<Database> database;
  if (url.empty()) {
    const std::string file = (std::filesystem::path(dataFolder) / "qwserver.db").string();
    // The constructor is private, so std::make_unique could not call it. The factory captures its
    // strings by value because it runs again long after Open has returned.
    database.reset(new Database(
        Engine::Sqlite, [file] { return OpenSqlite(file); }, connections));
  } else if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    database.reset(new Database(
        Engine::Postgres, [url, password] { return OpenPostgres(url, password); }, connections));
  } else {
    throw DatabaseError("the database URL must start with postgresql://");
  }
  // Open one connection now so that a wrong path or URL shows at start.
  { Lease probe(*database); }
  return database;
}

Database::Lease::Lease(Database& owner) : database(owner) {
  {
    std::unique_lock lock(database.guard);
    // With capacity 2 and two leases out, a third caller sleeps here until one ends. Counting the
    // lease before the lock is released reserves its place while the connection is still being
    // opened.
    database.returned.wait(lock, [&] { return !database.idle.empty() || database.outstanding < database.capacity; });
    ++database.outstanding;
    if (!database.idle.empty()) {
      connection = std::move(database.idle.back());
      database.idle.pop_back();
    }
  }
  // Runs without the lock, as connecting may be slow and other threads must still be able to take
  // and return leases.
  try {
    if (connection && !connection->EnsureOpen()) connection.reset();
    if (!connection) connection = database.factory();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the reserved place is given back here;
    // otherwise each failed attempt would shrink the pool for good.
    std::lock_guard lock(database.guard);
    --database.outstanding;
    database.returned.notify_one();
    throw;
  }
}

Database::Lease::~Lease() {
  std::lock_guard lock(database.guard);
  --database.outstanding;
  if (connection) database.idle.push_back(std::move(connection));
  database.returned.notify_one();
}

}  // namespace Quenwick::Server
