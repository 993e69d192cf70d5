#include <sys/stat.h>

#include <iostream>

#include "AdminCommands.h"
#include "CommandLine.h"
#include "Reports.h"
#include "ServerInstance.h"
#include "Settings.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

void PrintHelp() {
  std::cout << AdminUsage() << "\nsetting keys:\n";
  for (const auto& key : SettingKeys()) {
    std::cout << "  " << key.name << std::string(22 - key.name.size(), ' ') << key.meaning << "\n";
  }
  std::cout << "\nreports:\n";
  for (const auto& report : Reports()) {
    std::cout << "  " << report.name << std::string(16 - report.name.size(), ' ') << report.description << "\n";
  }
}

int Run(const CommandLine& line) {
  const auto& words = line.Positional();
  if (words.empty() || words[0] == "help") {
    PrintHelp();
    return 0;
  }
  const std::string folder = line.ValueOr("data", "");
  PrepareDataFolder(folder);
  const AdminCommand* command = FindAdminCommand(words[0]);
  if (command != nullptr && !command->needsDatabase) return command->run({line, words, folder, nullptr, 0});
  // Opened before any argument is read, and for an unknown command too: a data
  // folder or database URL that cannot be used is the first thing reported.
  const auto database = Database::Open(folder, line.ValueOr("db", ""), 1, DatabasePassword(line));
  CreateSchema(*database);
  if (command == nullptr) throw UsageError("unknown command " + words[0]);
  return command->run({line, words, folder, database.get(), NowUnixSeconds()});
}

}  // namespace

int AdminMain(const std::vector<std::string>& args) {
  ::umask(077);
  try {
    const CommandLine line(
        args, {"data", "db", "db-password-file", "product", "text", "url", "size", "position", "password-file"},
        {"json", "clear", "help"});
    if (line.Flag("help")) {
      PrintHelp();
      return 0;
    }
    return Run(line);
  } catch (const UsageError& error) {
    std::cerr << "qwserver admin: " << error.what() << "\n" << AdminUsage();
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "qwserver admin: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace Quenwick::Server
