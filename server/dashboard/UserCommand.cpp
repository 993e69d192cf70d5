/*
 * Carries out the admin command's user verbs: list, add and remove. Arguments are checked before
 * accounts are touched, and a misuse throws UsageError. A name that is missing on remove or taken
 * on add is reported on stderr with exit code 1.
 */
#include "dashboard/UserCommand.h"

#include <iostream>

#include "Table.h"
#include "dashboard/Accounts.h"
#include "dashboard/PasswordHash.h"
#include "posix/PrivateFiles.h"
#include "posix/Terminal.h"

namespace Quenwick::Server {
namespace {

constexpr std::size_t kMinPasswordLength = 8;

// Cuts at the first CR or LF, so "secret\r\n" from a password file gives "secret"; an editor's
// final line break does not become part of the password.
std::string FirstLine(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// Takes the password from the named file if there is one, else from a prompt. The second prompt
// comes only at a terminal, where typing errors happen and piped input need not repeat itself.
std::string NewPassword(const AdminCall& call) {
  if (const auto file = call.line.Value("password-file")) {
    const auto text = ReadPrivateFile(*file);
    if (!text) throw UsageError("--password-file " + *file + " does not exist");
    return FirstLine(*text);
  }
  const auto first = ReadSecretLine("password: ");
  if (!first) throw UsageError("no password given");
  if (IsTerminal()) {
    const auto again = ReadSecretLine("password again: ");
    if (!again || *again != *first) throw UsageError("the two passwords differ");
  }
  return *first;
}

}  // namespace

int ManageDashboardUsers(const AdminCall& call) {
  const std::string verb = call.words.size() > 1 ? call.words[1] : "";
  CreateDashboardTables(*call.database);
  if (verb == "list") {
    if (call.words.size() > 2) throw UsageError("unexpected argument " + call.words[2]);
    Table table{"users", {"user", "created"}, {false, false}, {}};
    for (const auto& user : call.database->Read([&](SqlConnection& sql) { return Accounts(sql, call.now).Users(); }))
      table.rows.push_back({user.name, user.createdAt});
    if (call.line.Flag("json")) {
      table.PrintJson(std::cout);
    } else {
      table.PrintText(std::cout);
    }
    return 0;
  }
  if (verb != "add" && verb != "remove") throw UsageError("user takes add NAME, remove NAME or list");
  if (call.words.size() < 3) throw UsageError("missing NAME");
  if (call.words.size() > 3) throw UsageError("unexpected argument " + call.words[3]);
  const std::string& name = call.words[2];
  if (verb == "remove") {
    if (!call.database->Transaction([&](SqlConnection& sql) { return Accounts(sql, call.now).RemoveUser(name); })) {
      std::cerr << "qwserver admin: no user " << name << "\n";
      return 1;
    }
    std::cout << "removed user " << name << "\n";
    return 0;
  }
  if (!IsValidUserName(name)) throw UsageError("a user name is 1 to 64 letters, digits, '.', '_', '-' or '@'");
  const std::string password = NewPassword(call);
  // size() counts bytes, so a letter that takes two bytes in UTF-8 counts twice.
  if (password.size() < kMinPasswordLength)
    throw UsageError("a password has at least " + std::to_string(kMinPasswordLength) + " characters");
  // Hashed before the transaction, so that the slow work does not hold it open.
  const std::string hash = HashPassword(password);
  if (!call.database->Transaction([&](SqlConnection& sql) { return Accounts(sql, call.now).AddUser(name, hash); })) {
    std::cerr << "qwserver admin: user " << name << " exists\n";
    return 1;
  }
  std::cout << "added user " << name << "\n";
  return 0;
}

}  // namespace Quenwick::Server
