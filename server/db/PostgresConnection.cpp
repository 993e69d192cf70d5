/*
 * Implements SqlConnection over one libpq connection. Execute and Query both go through Run, which
 * sends parameters as text and passes failures to Fail, while InsertRows streams its rows through
 * COPY. Fail turns libpq's state into a DatabaseError whose busy flag tells callers whether a
 * retry makes sense. Transactions are plain statements on the same connection, so one user must
 * hold it from Begin to Commit or Rollback.
 */
#include <libpq-fe.h>

#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class PostgresConnection final : public SqlConnection {
 public:
  PostgresConnection(const std::string& url, const std::string& password) : connection(Connect(url, password)) {
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
      // The message is copied before PQfinish, which frees libpq's own text. The connection is
      // closed here because the destructor does not run when a constructor throws.
      const std::string message = connection ? PQerrorMessage(connection) : "out of memory";
      PQfinish(connection);
      throw DatabaseError("cannot connect to PostgreSQL: " + message, true);
    }
    // Keeps notices away, such as the one CREATE TABLE IF NOT EXISTS gives for each table already
    // there.
    Execute("SET client_min_messages TO WARNING", {});
  }
  ~PostgresConnection() override { PQfinish(connection); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  std::int64_t Execute(std::string_view sql, const std::vector<SqlValue>& params) override {
    const Result result = Run(sql, params);
    const char* changed = PQcmdTuples(result.get());
    // PQcmdTuples gives "3" after an UPDATE of three rows and an empty string for commands without
    // a count, such as BEGIN, which becomes 0.
    return changed != nullptr && *changed != '\0' ? std::stoll(changed) : 0;
  }

  std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params) override {
    const Result result = Run(sql, params);
    std::vector<SqlRow> rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      std::vector<std::optional<std::string>> cells;
      cells.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue gives an empty string for NULL too, so only this test keeps NULL and empty
        // text apart.
        if (PQgetisnull(result.get(), r, c)) {
          cells.emplace_back(std::nullopt);
        } else {
          cells.emplace_back(
              std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
      rows.emplace_back(std::move(cells));
    }
    return rows;
  }

  // Table and column names go into the statement as they stand, since COPY takes no parameters.
  // Each row must hold its values in the order of the columns. All rows are built into one buffer
  // in memory before any is sent.
  void InsertRows(std::string_view table, const std::vector<std::string_view>& columns,
                  const std::vector<std::vector<SqlValue>>& rows) override {
    if (rows.empty()) return;
    std::string statement = "COPY " + std::string(table) + " (";
    for (std::size_t c = 0; c < columns.size(); ++c) statement += (c == 0 ? "" : ", ") + std::string(columns[c]);
    statement += ") FROM STDIN";
    {
      const Result started(PQexec(connection, statement.c_str()));
      if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) Fail(started.get());
    }
    // COPY's text form: tab between columns, \N for NULL, backslash escapes.
    std::string data;
    data.reserve(rows.size() * 128);
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) data += '\t';
        if (const auto* number = std::get_if<std::int64_t>(&row[c])) {
          data += std::to_string(*number);
        } else if (const auto* text = std::get_if<std::string>(&row[c])) {
          // A tab or line break left as it is would end the column or row early. Doubling the
          // backslash also keeps a text of \N from being read as NULL: it is sent as \\N.
          for (const char ch : *text) {
            switch (ch) {
              case '\\':
                data += "\\\\";
                break;
              case '\n':
                data += "\\n";
                break;
              case '\r':
                data += "\\r";
                break;
              case '\t':
                data += "\\t";
                break;
              default:
                data += ch;
            }
          }
        } else {
          data += "\\N";
        }
      }
      data += '\n';
    }
    const bool sent = PQputCopyData(connection, data.data(), static_cast<int>(data.size())) == 1;
    // An error text given to PQputCopyEnd makes the server fail the whole COPY, so a batch that
    // could not be sent leaves no rows behind.
    if (PQputCopyEnd(connection, sent ? nullptr : "could not send the rows") != 1) Fail(nullptr);
    // Sending the data proves nothing yet: the server reports bad values or broken constraints
    // only in this result. Its verdict is kept, and Fail is called only after the remaining
    // results are drained.
    Result finished(PQgetResult(connection));
    const bool ok = finished && PQresultStatus(finished.get()) == PGRES_COMMAND_OK;
    // Drain to the end so that the connection is ready for the next statement.
    while (PGresult* more = PQgetResult(connection)) PQclear(more);
    if (!ok) Fail(finished.get());
  }

  void Begin() override { Execute("BEGIN", {}); }
  void BeginRead() override { Execute("BEGIN READ ONLY", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() noexcept override {
    // Skipped when the link is gone, as the server then drops the transaction itself, or when none
    // is open. PQexec is called directly because Execute can throw, and an exception leaving a
    // noexcept method would end the process.
    if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) != PQTRANS_IDLE) {
      PQclear(PQexec(connection, "ROLLBACK"));
    }
  }
  bool EnsureOpen() override {
    if (PQstatus(connection) == CONNECTION_OK) return true;
    // Reconnects with the parameters of the first connect. A new session knows nothing of an
    // earlier transaction, so this belongs between transactions; Lease calls it before lending out
    // an idle connection.
    PQreset(connection);
    return PQstatus(connection) == CONNECTION_OK;
  }
  Engine Kind() const override { return Engine::Postgres; }

 private:
  static PGconn* Connect(const std::string& url, const std::string& password) {
    const char* keys[] = {"dbname", password.empty() ? nullptr : "password", nullptr};
    const char* values[] = {url.c_str(), password.empty() ? nullptr : password.c_str(), nullptr};
    // The final 1 lets "dbname" hold a whole connection URL. Later keywords win, so a password
    // given separately overrides one inside the URL; when it is empty, the null key ends the list
    // after "dbname".
    return PQconnectdbParams(keys, values, 1);
  }

  Result Run(std::string_view sql, const std::vector<SqlValue>& params) {
    // Sized once and never grown, because values points into these strings and a reallocation
    // would leave the pointers dangling. Parameters {7, nullptr, "x"} become "7", a null pointer
    // (SQL NULL) and "x", the last pointing into the caller's own string.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*number);
        values[i] = texts[i].c_str();
      } else if (const auto* text = std::get_if<std::string>(&params[i])) {
        values[i] = text->c_str();
      }
    }
    const std::string statement(sql);
    // No parameter types are given, so the server infers them from the statement. The last 0 asks
    // for results as text, the form SqlRow keeps.
    Result result(PQexecParams(connection, statement.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    // libpq gives no result at all when it runs out of memory or cannot send the command; that
    // counts as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get());
    return result;
  }

  [[noreturn]] void Fail(const PGresult* result) {
    {
      // Without a result or SQLSTATE only the connection's status decides. A deadlock, 40P01, is
      // busy; a duplicate key, 23505, on a working connection is not.
      const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      // Class 08 is a lost connection, 40 a conflict or deadlock, 57 a shutdown.
      const bool busy = PQstatus(connection) != CONNECTION_OK ||
                        (state != nullptr && (state[0] == '0' && state[1] == '8')) ||
                        (state != nullptr && (state[0] == '4' && state[1] == '0')) ||
                        (state != nullptr && (state[0] == '5' && state[1] == '7'));
      throw DatabaseError("PostgreSQL: " + std::string(PQerrorMessage(connection)), busy);
    }
  }

  PGconn* connection;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, const std::string& password) {
  return std::make_unique<PostgresConnection>(url, password);
}

}  // namespace Quenwick::Server
