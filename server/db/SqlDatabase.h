#ifndef QWSERVER_DB_SQLDATABASE_H
#define QWSERVER_DB_SQLDATABASE_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// One small SQL interface over SQLite and PostgreSQL, so that the schema and
// every query are written once. Statements use $1, $2... placeholders.
namespace Quenwick::Server {

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, bool busy = false) : std::runtime_error(message), isBusy(busy) {}
  // The database was locked or unreachable: worth retrying later, not a bad request.
  bool Busy() const { return isBusy; }

 private:
  bool isBusy;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class SqlRow {
 public:
  explicit SqlRow(std::vector<std::optional<std::string>> values) : cells(std::move(values)) {}
  bool IsNull(std::size_t column) const { return !cells.at(column).has_value(); }
  std::string Text(std::size_t column) const { return cells.at(column).value_or(std::string()); }
  std::int64_t Int(std::size_t column) const;
  std::size_t Size() const { return cells.size(); }

 private:
  std::vector<std::optional<std::string>> cells;
};

enum class Engine { Sqlite, Postgres };

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs a statement and gives the number of rows it changed.
  virtual std::int64_t Execute(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  virtual std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  // Inserts many rows into one table: one prepared statement stepped per row
  // on SQLite, one COPY on PostgreSQL.
  virtual void InsertRows(std::string_view table, const std::vector<std::string_view>& columns,
                          const std::vector<std::vector<SqlValue>>& rows) = 0;
  virtual void Begin() = 0;
  // A transaction that only reads: no write lock in SQLite.
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // Whether a commit waits until its changes are on the disk (PostgreSQL's
  // always do; SQLite's in WAL mode by default survive a killed process but not
  // a lost machine).
  virtual void SyncCommits(bool) {}
  // Restores a connection that the server dropped; false when it stays broken.
  virtual bool EnsureOpen() { return true; }
  virtual Engine Kind() const = 0;
};

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file);
// `password` empty: libpq finds it (PGPASSWORD, PGPASSFILE) or needs none.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, const std::string& password = {});

// A fixed set of connections shared by the request threads; each transaction
// borrows one for its whole run.
class Database {
 public:
  // An empty URL opens DIR/qwserver.db with SQLite, a postgresql:// URL PostgreSQL.
  static std::unique_ptr<Database> Open(const std::string& dataFolder, const std::string& url, std::size_t connections,
                                        const std::string& password = {});

  Engine Kind() const { return kind; }

  // Runs `work` inside one transaction: committed when it returns, rolled back
  // when it throws (and the exception passed on).
  template <typename Work>
  auto Transaction(Work&& work) -> decltype(work(std::declval<SqlConnection&>())) {
    // SQLite has one writer at a time anyway; queueing this process's writers
    // here spares them the busy handler's sleeps. Other processes (admin
    // commands) still meet the busy time-out.
    std::unique_lock<std::mutex> writer;
    if (kind == Engine::Sqlite) writer = std::unique_lock<std::mutex>(writeGuard);
    return Run(std::forward<Work>(work), false);
  }

  // As Transaction, and the commit is on the disk when it returns.
  template <typename Work>
  auto DurableTransaction(Work&& work) -> decltype(work(std::declval<SqlConnection&>())) {
    std::unique_lock<std::mutex> writer;
    if (kind == Engine::Sqlite) writer = std::unique_lock<std::mutex>(writeGuard);
    return Run(std::forward<Work>(work), false, true);
  }

  // As Transaction, for work that only reads.
  template <typename Work>
  auto Read(Work&& work) -> decltype(work(std::declval<SqlConnection&>())) {
    return Run(std::forward<Work>(work), true);
  }

 private:
  template <typename Work>
  auto Run(Work&& work, bool readOnly, bool durable = false) -> decltype(work(std::declval<SqlConnection&>())) {
    Lease lease(*this);
    SqlConnection& connection = *lease.connection;
    struct SyncedCommits {
      SqlConnection& connection;
      bool on;
      ~SyncedCommits() {
        if (on) connection.SyncCommits(false);
      }
    } synced{connection, durable};
    if (durable) connection.SyncCommits(true);
    if (readOnly) {
      connection.BeginRead();
    } else {
      connection.Begin();
    }
    try {
      if constexpr (std::is_void_v<decltype(work(connection))>) {
        work(connection);
        connection.Commit();
      } else {
        auto result = work(connection);
        connection.Commit();
        return result;
      }
    } catch (...) {
      connection.Rollback();
      throw;
    }
  }

  using Factory = std::function<std::unique_ptr<SqlConnection>()>;
  Database(Engine engine, Factory factory, std::size_t connections);

  struct Lease {
    explicit Lease(Database& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& database;
    std::unique_ptr<SqlConnection> connection;
  };

  Engine kind;
  Factory factory;
  std::mutex writeGuard;
  std::mutex guard;
  std::condition_variable returned;
  std::vector<std::unique_ptr<SqlConnection>> idle;
  std::size_t outstanding = 0;
  std::size_t capacity;
};

// Creates the tables when they are missing; safe when several servers start at once.
void CreateSchema(Database& database);
// Records the server's public key in a new database, or checks that it is the
// one recorded: clients hold that key, and requests encrypted for one key pair
// cannot be read with another.
void ClaimServerIdentity(Database& database, const std::string& publicKey, const std::string& now);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DB_SQLDATABASE_H
