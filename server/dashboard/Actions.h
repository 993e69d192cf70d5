#ifndef QWSERVER_DASHBOARD_ACTIONS_H
#define QWSERVER_DASHBOARD_ACTIONS_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "db/SqlDatabase.h"

// The changes the dashboard makes, each with the effect of its admin command
// and recorded with who made it, when and what, in the same transaction.
namespace Quenwick::Server {

// A change that its parameters do not allow; its text says why.
class ActionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Runs the named action ("set", "unset", "version", "clear-version",
// "message", "reachout", "withdraw", "instruct"); gives what was done, as the
// admin command says it. Throws ActionError.
std::string RunAction(SqlConnection& sql, std::int64_t nowUnix, const std::string& user, const std::string& action,
                      const std::map<std::string, std::string>& parameters);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_ACTIONS_H
