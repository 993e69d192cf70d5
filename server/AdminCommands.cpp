#include "AdminCommands.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Crypto.h"
#include "Reports.h"
#include "Settings.h"
#include "Store.h"
#include "Table.h"
#include "Text.h"
#include "dashboard/UserCommand.h"

namespace Quenwick::Server {
namespace {

// Where the meanings of the usage lines start; longer calls put theirs on a
// line of their own.
constexpr std::size_t kMeaningColumn = 43;

void Print(const AdminCall& call, const Table& table) {
  if (call.line.Flag("json")) {
    table.PrintJson(std::cout);
  } else {
    table.PrintText(std::cout);
  }
}

const std::string& Word(const AdminCall& call, std::size_t at, const char* what) {
  if (at >= call.words.size()) throw UsageError(std::string("missing ") + what);
  return call.words[at];
}

void ExpectWords(const AdminCall& call, std::size_t count) {
  if (call.words.size() > count) throw UsageError("unexpected argument " + call.words[count]);
}

const SettingKey& SettingKeyWord(const AdminCall& call) {
  const SettingKey* key = FindSettingKey(Word(call, 2, "KEY"));
  if (key == nullptr) throw UsageError("unknown setting key " + call.words[2] + " (see qwserver admin help)");
  return *key;
}

int ListProducts(const AdminCall& call) {
  if (call.words.size() > 1) {
    const std::string& verb = call.words[1];
    if (verb != "allow" && verb != "disallow") throw UsageError("products takes allow or disallow PRODUCT...");
    if (call.words.size() < 3) throw UsageError("missing PRODUCT");
    call.database->Transaction([&](SqlConnection& sql) {
      Store store(sql, call.now);
      for (std::size_t i = 2; i < call.words.size(); ++i) {
        if (verb == "allow") {
          store.EnsureProduct(call.words[i]);
          store.AcceptProduct(call.words[i]);
        } else {
          store.StopAcceptingProduct(call.words[i]);
        }
      }
    });
    const bool any =
        call.database->Read([&](SqlConnection& sql) { return Store(sql, call.now).AcceptedProducts(); }).empty();
    std::cout << (any ? "registrations may name any product\n" : "registrations may name only the allowed products\n");
    return 0;
  }
  call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    const auto accepted = store.AcceptedProducts();
    Table table{"products",
                {"product", "created", "installations", "settings", "registrations"},
                {false, false, true, true, false},
                {}};
    for (const auto& product : store.Products()) {
      const bool listed = std::find(accepted.begin(), accepted.end(), product.productId) != accepted.end();
      table.rows.push_back({product.productId, product.createdAt, std::to_string(product.installations),
                            std::to_string(product.settings),
                            accepted.empty() ? "any product" : (listed ? "allowed" : "refused")});
    }
    Print(call, table);
  });
  return 0;
}

int ListSettings(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  ExpectWords(call, 2);
  call.database->Transaction([&](SqlConnection& sql) {
    Table table{"settings", {"key", "value", "revision"}, {false, false, true}, {}};
    for (const auto& setting : Store(sql, call.now).ProductSettings(product)) {
      table.rows.push_back({setting.key, setting.value, std::to_string(setting.revision)});
    }
    Print(call, table);
  });
  return 0;
}

int SetSetting(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  const SettingKey& key = SettingKeyWord(call);
  const std::string name(key.name);
  const std::string& value = Word(call, 3, "VALUE");
  ExpectWords(call, 4);
  if (const auto problem = CheckSettingValue(key, value)) throw UsageError(*problem);
  call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    store.EnsureProduct(product);
    store.SetSetting(product, name, value);
  });
  std::cout << "set " << name << " of " << product << " to " << value << "\n";
  return 0;
}

int UnsetSetting(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  const std::string name(SettingKeyWord(call).name);
  ExpectWords(call, 3);
  call.database->Transaction([&](SqlConnection& sql) { Store(sql, call.now).RemoveSetting(product, name); });
  std::cout << "removed " << name << " of " << product << "\n";
  return 0;
}

int SetVersion(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  if (call.line.Flag("clear")) {
    ExpectWords(call, 2);
    call.database->Transaction([&](SqlConnection& sql) { Store(sql, call.now).ClearLatestVersion(product); });
    std::cout << "cleared the latest version of " << product << "\n";
    return 0;
  }
  const LatestVersion version{Word(call, 2, "INTERNAL"), Word(call, 3, "FRIENDLY"), Word(call, 4, "DOWNLOAD-URL"),
                              Word(call, 5, "CHANGELOG-URL")};
  ExpectWords(call, 6);
  for (const std::string* text : {&version.internal, &version.friendly, &version.downloadUrl, &version.changelogUrl}) {
    if (text->find('\n') != std::string::npos) throw UsageError("version texts cannot hold a line break");
  }
  call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    store.EnsureProduct(product);
    store.SetLatestVersion(product, version);
  });
  std::cout << "latest version of " << product << " is " << version.internal << " (" << version.friendly << ")\n";
  return 0;
}

int QueueMessage(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  ExpectWords(call, 2);
  const auto text = call.line.Value("text");
  const auto url = call.line.Value("url");
  if (text.has_value() == url.has_value()) throw UsageError("message takes either --text or --url");
  const std::int64_t type = text ? 1 : 2;
  const std::string body = text ? *text : *url;
  const auto id = call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    store.EnsureProduct(product);
    return store.QueueMessage(product, type, body);
  });
  std::cout << "queued message " << id << " for " << product << "\n";
  return 0;
}

int QueueReachOut(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  ExpectWords(call, 2);
  const std::string size = call.line.ValueOr("size", "");
  const auto position = ParseInt(call.line.ValueOr("position", ""));
  const std::string url = call.line.ValueOr("url", "");
  const auto x = size.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == size.size() || size.find('|') != std::string::npos) {
    throw UsageError("--size takes WIDTHxHEIGHT, each in pixels or with %");
  }
  if (!position || *position < 0 || *position > 65535) throw UsageError("--position takes a number from 0 to 65535");
  if (url.empty() || url.find('|') != std::string::npos || url.find('\n') != std::string::npos) {
    throw UsageError("--url takes the page address (without '|')");
  }
  const auto id = call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    store.EnsureProduct(product);
    return store.QueueReachOut(product, size, *position, url);
  });
  std::cout << "queued reach-out page " << id << " for " << product << "\n";
  return 0;
}

int ListQueue(const AdminCall& call) {
  const std::string& product = Word(call, 1, "PRODUCT");
  ExpectWords(call, 2);
  call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    Table table{"queue", {"kind", "id", "content", "created", "delivered"}, {false, true, false, false, true}, {}};
    for (const auto& message : store.QueuedMessages(product)) {
      table.rows.push_back({message.type == 1 ? "text message" : "URL message", std::to_string(message.id),
                            message.body, message.createdAt, std::to_string(message.deliveries)});
    }
    for (const auto& page : store.QueuedReachOuts(product)) {
      table.rows.push_back({"reach-out page", std::to_string(page.id),
                            page.size + " at " + std::to_string(page.position) + ": " + page.url, page.createdAt,
                            std::to_string(page.deliveries)});
    }
    Print(call, table);
  });
  return 0;
}

int Withdraw(const AdminCall& call) {
  const std::string& kind = Word(call, 1, "message|reachout");
  const auto id = ParseInt(Word(call, 2, "ID"));
  ExpectWords(call, 3);
  if (kind != "message" && kind != "reachout") throw UsageError("withdraw takes message or reachout");
  if (!id) throw UsageError("ID is a number");
  const bool changed = call.database->Transaction([&](SqlConnection& sql) {
    Store store(sql, call.now);
    return kind == "message" ? store.WithdrawMessage(*id) : store.WithdrawReachOut(*id);
  });
  if (!changed) {
    std::cerr << "qwserver admin: no " << kind << " " << *id << "\n";
    return 1;
  }
  std::cout << "withdrew " << kind << " " << *id << "\n";
  return 0;
}

int Instruct(const AdminCall& call) {
  const std::string& clientId = Word(call, 1, "CLIENT-ID");
  const std::string& instruction = Word(call, 2, "FLUSHALL|PURGELOG|NOLOG|none");
  ExpectWords(call, 3);
  if (instruction != "FLUSHALL" && instruction != "PURGELOG" && instruction != "NOLOG" && instruction != "none") {
    throw UsageError("the instruction is FLUSHALL, PURGELOG, NOLOG or none");
  }
  const bool changed = call.database->Transaction([&](SqlConnection& sql) {
    return Store(sql, call.now)
        .SetInstruction(clientId, instruction == "none" ? std::nullopt : std::optional<std::string>(instruction));
  });
  if (!changed) {
    std::cerr << "qwserver admin: no installation " << clientId << "\n";
    return 1;
  }
  std::cout << (instruction == "none" ? "cleared the instruction of " : instruction + " queued for ") << clientId
            << "\n";
  return 0;
}

int PrintReport(const AdminCall& call) {
  const std::string& name = Word(call, 1, "NAME");
  ExpectWords(call, 2);
  try {
    call.database->Read(
        [&](SqlConnection& sql) { Print(call, RunReport(sql, name, call.line.ValueOr("product", ""))); });
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
  return 0;
}

int PrintServerKey(const AdminCall& call) {
  ExpectWords(call, 1);
  std::cout << ServerKeyPair::LoadOrCreate(call.dataFolder).PublicModulusText() << "\n";
  return 0;
}

}  // namespace

const std::vector<AdminCommand>& AdminCommands() {
  static const std::vector<AdminCommand> commands{
      {"products",
       {{"", "products and their installations"},
        {"allow PRODUCT...", "registrations name only allowed products"},
        {"disallow PRODUCT...", "take products off that list (empty: any)"}},
       true,
       ListProducts},
      {"settings", {{"PRODUCT", "the product's settings"}}, true, ListSettings},
      {"set", {{"PRODUCT KEY VALUE", "set a setting (keys below)"}}, true, SetSetting},
      {"unset", {{"PRODUCT KEY", "remove a setting"}}, true, UnsetSetting},
      {"version",
       {{"PRODUCT INTERNAL FRIENDLY DOWNLOAD-URL CHANGELOG-URL", "the latest version, for version checks"},
        {"PRODUCT --clear", "no latest version (every check: up to date)"}},
       true,
       SetVersion},
      {"message", {{"PRODUCT --text TEXT | --url URL", "queue a message for message checks"}}, true, QueueMessage},
      {"reachout",
       {{"PRODUCT --size WxH --position N --url URL", "queue a reach-out page for syncs"}},
       true,
       QueueReachOut},
      {"queue", {{"PRODUCT", "queued messages and reach-out pages"}}, true, ListQueue},
      {"withdraw", {{"message|reachout ID", "stop handing one out"}}, true, Withdraw},
      {"instruct",
       {{"CLIENT-ID FLUSHALL|PURGELOG|NOLOG|none", "an instruction for the installation's next sync"}},
       true,
       Instruct},
      {"report", {{"NAME [--product PRODUCT]", "a report (names below); --json for JSON"}}, true, PrintReport},
      {"user",
       {{"add NAME [--password-file FILE]", "a dashboard account (password: file, else asked)"},
        {"remove NAME", "remove a dashboard account"},
        {"list", "the dashboard's accounts"}},
       true,
       ManageDashboardUsers},
      {"serverkey", {{"", "the server's public key as clients get it"}}, false, PrintServerKey},
  };
  return commands;
}

const AdminCommand* FindAdminCommand(std::string_view name) {
  const auto& commands = AdminCommands();
  const auto found =
      std::find_if(commands.begin(), commands.end(), [&](const AdminCommand& command) { return command.name == name; });
  return found == commands.end() ? nullptr : &*found;
}

std::string AdminUsage() {
  std::string usage = "usage: qwserver admin --data DIR [--db URL] [--json] COMMAND ...\n";
  for (const AdminCommand& command : AdminCommands()) {
    for (const AdminCommand::Form& form : command.forms) {
      std::string line = "  " + std::string(command.name);
      if (!form.arguments.empty()) line += " " + std::string(form.arguments);
      line += line.size() + 2 <= kMeaningColumn ? std::string(kMeaningColumn - line.size(), ' ')
                                                : "\n" + std::string(kMeaningColumn, ' ');
      usage += line + std::string(form.meaning) + "\n";
    }
  }
  return usage;
}

}  // namespace Quenwick::Server
