#ifndef QWSERVER_ADMINCOMMANDS_H
#define QWSERVER_ADMINCOMMANDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "db/SqlDatabase.h"

// The commands of `qwserver admin`, one table from which both the dispatch and
// the usage text are made, so that the help lists exactly what runs.
namespace Quenwick::Server {

// What a command runs with. Its words start with the command's name.
struct AdminCall {
  const CommandLine& line;
  const std::vector<std::string>& words;
  const std::string& dataFolder;
  Database* database;  // open and with its tables, unless the command needs none
  std::int64_t now;
};

struct AdminCommand {
  // One way of calling the command: its arguments and what it does, a line of
  // the usage each.
  struct Form {
    std::string_view arguments;
    std::string_view meaning;
  };

  std::string_view name;
  std::vector<Form> forms;
  bool needsDatabase;
  // The exit status; throws UsageError for arguments it does not take.
  int (*run)(const AdminCall& call);
};

const std::vector<AdminCommand>& AdminCommands();
const AdminCommand* FindAdminCommand(std::string_view name);
// The synopsis line, then one line per form of every command.
std::string AdminUsage();

}  // namespace Quenwick::Server

#endif  // QWSERVER_ADMINCOMMANDS_H
