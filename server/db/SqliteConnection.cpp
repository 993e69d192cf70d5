#include <sqlite3.h>

#include <map>

#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517
// (0x205), and its low byte 5 is SQLITE_BUSY.
bool IsBusy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

// SQLite reads "?N" as parameter N; the shared statements are written with "$N".
std::string ToSqlitePlaceholders(std::string_view sql) {
  std::string out(sql);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    // To SQLite "$2" is a name, numbered by where it first appears, so "a = $2 AND b = $1" would
    // get its two values swapped. As "?2" and "?1" they keep their numbers. The text's length does
    // not change.
    if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '?';
  }
  return out;
}

class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(const std::string& file) {
    // NOMUTEX turns off SQLite's own locking of the handle; Database's leases give each connection
    // to one holder at a time.
    const int opened = sqlite3_open_v2(
        file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    if (opened != SQLITE_OK) {
      const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
      // A failed open can still leave a handle that must be closed, after its message has been
      // copied.
      sqlite3_close(db);
      throw DatabaseError("cannot open " + file + ": " + message);
    }
    // Waits up to ten seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 10000);
    // In WAL mode readers go on while one connection writes.
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=NORMAL");
    Run("PRAGMA foreign_keys=ON");
  }

  ~SqliteConnection() override {
    // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
    // ones.
    for (auto& [text, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close(db);
  }

  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  std::int64_t Execute(std::string_view sql, const std::vector<SqlValue>& params) override {
    Step(sql, params, nullptr);
    return sqlite3_changes64(db);
  }

  std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params) override {
    std::vector<SqlRow> rows;
    Step(sql, params, &rows);
    return rows;
  }

  void InsertRows(std::string_view table, const std::vector<std::string_view>& columns,
                  const std::vector<std::vector<SqlValue>>& rows) override {
    std::string statement = "INSERT INTO " + std::string(table) + " (";
    std::string values;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      statement += (c == 0 ? "" : ", ") + std::string(columns[c]);
      values += (c == 0 ? "$" : ", $") + std::to_string(c + 1);
    }
    statement += ") VALUES (" + values + ")";
    // The text is the same for every row, for two columns "... VALUES ($1, $2)", so it is compiled
    // once and later rows find it in the cache. Run inside a transaction, the rows share one
    // commit.
    for (const auto& row : rows) Step(statement, row, nullptr);
  }

  // IMMEDIATE takes the write lock at once, so two writers never deadlock by
  // both upgrading from a read; the busy time-out queues them instead.
  void Begin() override { Run("BEGIN IMMEDIATE"); }
  void BeginRead() override { Run("BEGIN DEFERRED"); }
  void Commit() override { Run("COMMIT"); }
  void Rollback() noexcept override {
    // Autocommit is off only inside a transaction. SQLite ends the transaction by itself after
    // some errors, and a ROLLBACK would then fail. Run is avoided because it throws.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Engine Kind() const override { return Engine::Sqlite; }
  // FULL also syncs the WAL at each commit. SQLite refuses to change this setting inside a
  // transaction, so Database sets it before Begin and restores it after Commit or Rollback.
  void SyncCommits(bool on) override {
    // Turning it off again never throws: it runs from a destructor.
    const int code =
        sqlite3_exec(db, on ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && on) throw DatabaseError("PRAGMA synchronous=FULL: " + std::string(sqlite3_errstr(code)));
  }

 private:
  void Run(const char* sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
      // The message is copied before sqlite3_free releases SQLite's buffer.
      const std::string message = error ? error : sqlite3_errstr(code);
      sqlite3_free(error);
      throw DatabaseError(std::string(sql) + ": " + message, IsBusy(code));
    }
  }

  sqlite3_stmt* Prepare(std::string_view sql) {
    // The key is the text as the caller wrote it, before the placeholders change. Entries stay
    // until the connection closes, so values belong in parameters: each new text would add another
    // statement to the cache.
    auto found = statements.find(std::string(sql));
    if (found != statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const std::string text = ToSqlitePlaceholders(sql);
    const int code = sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK)
      throw DatabaseError("prepare: " + std::string(sqlite3_errmsg(db)) + " in " + text, IsBusy(code));
    statements.emplace(std::string(sql), statement);
    return statement;
  }

  void Step(std::string_view sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) {
    sqlite3_stmt* statement = Prepare(sql);
    // Runs on every way out, exceptions included. A cached statement left unreset would hold its
    // read open and refuse new bindings, and old bindings would carry over to the next use.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{statement};
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      int code = SQLITE_OK;
      if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        code = sqlite3_bind_int64(statement, index, *number);
      } else if (const auto* text = std::get_if<std::string>(&params[i])) {
        // SQLite counts parameters from 1, hence i + 1 above. SQLITE_TRANSIENT makes it take its
        // own copy of the text.
        code = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else {
        code = sqlite3_bind_null(statement, index);
      }
      if (code != SQLITE_OK) throw DatabaseError("bind: " + std::string(sqlite3_errmsg(db)));
    }
    while (true) {
      const int code = sqlite3_step(statement);
      if (code == SQLITE_DONE) return;
      if (code != SQLITE_ROW) throw DatabaseError("step: " + std::string(sqlite3_errmsg(db)), IsBusy(code));
      // Without a place for rows the statement is still stepped to SQLITE_DONE, so that all of its
      // work is carried out.
      if (rows == nullptr) continue;
      const int columns = sqlite3_column_count(statement);
      std::vector<std::optional<std::string>> cells;
      cells.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // The type is asked before the text is fetched, as the fetch may convert the value and
        // make the type unreliable.
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
          cells.emplace_back(std::nullopt);
        } else {
          // Integers are turned into text here, 42 into "42", so rows look the same as
          // PostgreSQL's and SqlRow::Int parses them back. The byte count is read afterwards
          // because it must describe the converted text.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          cells.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
      rows->emplace_back(std::move(cells));
    }
  }

  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file) { return std::make_unique<SqliteConnection>(file); }

}  // namespace Quenwick::Server
