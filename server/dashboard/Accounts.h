#ifndef QWSERVER_DASHBOARD_ACCOUNTS_H
#define QWSERVER_DASHBOARD_ACCOUNTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/SqlDatabase.h"

// The dashboard's own records: its accounts and the changes made through it,
// read and written inside the caller's transaction.
namespace Quenwick::Server {

struct DashboardUser {
  std::string name, createdAt;
};

struct DashboardChange {
  std::int64_t id = 0;
  std::string at, user, product, action, detail;
};

// Creates the dashboard's tables when they are missing.
void CreateDashboardTables(Database& database);

class Accounts {
 public:
  Accounts(SqlConnection& connection, std::int64_t nowUnix) : sql(connection), now(nowUnix) {}
  // False when the name is taken.
  bool AddUser(const std::string& name, const std::string& passwordHash);
  bool RemoveUser(const std::string& name);
  std::vector<DashboardUser> Users();
  std::optional<std::string> PasswordHashOf(const std::string& name);
  void RecordChange(const std::string& user, const std::string& product, const std::string& action,
                    const std::string& detail);
  // Newest first; an empty product gives the changes of every product.
  std::vector<DashboardChange> Changes(const std::string& product, std::int64_t limit);

 private:
  SqlConnection& sql;
  std::int64_t now;
};

// A name a person can type and read back: 1 to 64 letters, digits, '.', '_',
// '-' or '@'.
bool IsValidUserName(const std::string& name);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_ACCOUNTS_H
