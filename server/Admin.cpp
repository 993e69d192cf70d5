#include <filesystem>
#include <iostream>

#include "CommandLine.h"
#include "Crypto.h"
#include "Reports.h"
#include "ServerInstance.h"
#include "Settings.h"
#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

constexpr const char* kAdminUsage =
    "usage: qwserver admin --data DIR [--db URL] [--json] COMMAND ...\n"
    "  products                                 products and their installations\n"
    "  settings PRODUCT                         the product's settings\n"
    "  set PRODUCT KEY VALUE                    set a setting (keys below)\n"
    "  unset PRODUCT KEY                        remove a setting\n"
    "  version PRODUCT INTERNAL FRIENDLY DOWNLOAD-URL CHANGELOG-URL\n"
    "                                           the latest version, for version checks\n"
    "  version PRODUCT --clear                  no latest version (every check: up to date)\n"
    "  message PRODUCT --text TEXT | --url URL  queue a message for message checks\n"
    "  reachout PRODUCT --size WxH --position N --url URL\n"
    "                                           queue a reach-out page for syncs\n"
    "  queue PRODUCT                            queued messages and reach-out pages\n"
    "  withdraw message|reachout ID             stop handing one out\n"
    "  instruct CLIENT-ID FLUSHALL|PURGELOG|NOLOG|none\n"
    "                                           an instruction for the installation's next sync\n"
    "  report NAME [--product PRODUCT]          a report (names below); --json for JSON\n"
    "  serverkey                                the server's public key as clients get it\n";

void Print(const Table& table, bool json) {
  if (json) {
    table.PrintJson(std::cout);
  } else {
    table.PrintText(std::cout);
  }
}

const std::string& Word(const std::vector<std::string>& words, std::size_t at, const char* what) {
  if (at >= words.size()) throw UsageError(std::string("missing ") + what);
  return words[at];
}

void ExpectWords(const std::vector<std::string>& words, std::size_t count) {
  if (words.size() > count) throw UsageError("unexpected argument " + words[count]);
}

void PrintHelp() {
  std::cout << kAdminUsage << "\nsetting keys:\n";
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
  const std::string& command = words[0];
  const bool json = line.Flag("json");
  const std::string folder = line.ValueOr("data", "");
  PrepareDataFolder(folder);
  if (command == "serverkey") {
    ExpectWords(words, 1);
    std::cout << ServerKeyPair::LoadOrCreate(folder).PublicModulusText() << "\n";
    return 0;
  }
  const auto database = Database::Open(folder, line.ValueOr("db", ""), 1);
  CreateSchema(*database);
  const std::int64_t now = NowUnixSeconds();

  if (command == "products") {
    ExpectWords(words, 1);
    database->Transaction([&](SqlConnection& sql) {
      Table table{"products", {"product", "created", "installations", "settings"}, {false, false, true, true}, {}};
      for (const auto& product : Store(sql, now).Products()) {
        table.rows.push_back({product.productId, product.createdAt, std::to_string(product.installations),
                              std::to_string(product.settings)});
      }
      Print(table, json);
    });
    return 0;
  }
  if (command == "settings") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    database->Transaction([&](SqlConnection& sql) {
      Table table{"settings", {"key", "value", "revision"}, {false, false, true}, {}};
      for (const auto& setting : Store(sql, now).ProductSettings(product)) {
        table.rows.push_back({setting.key, setting.value, std::to_string(setting.revision)});
      }
      Print(table, json);
    });
    return 0;
  }
  if (command == "set" || command == "unset") {
    const std::string& product = Word(words, 1, "PRODUCT");
    const SettingKey* key = FindSettingKey(Word(words, 2, "KEY"));
    if (key == nullptr) throw UsageError("unknown setting key " + words[2] + " (see qwserver admin help)");
    const std::string name(key->name);
    if (command == "unset") {
      ExpectWords(words, 3);
      database->Transaction([&](SqlConnection& sql) { Store(sql, now).RemoveSetting(product, name); });
      std::cout << "removed " << name << " of " << product << "\n";
      return 0;
    }
    const std::string& value = Word(words, 3, "VALUE");
    ExpectWords(words, 4);
    if (const auto problem = CheckSettingValue(*key, value)) throw UsageError(*problem);
    database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      store.EnsureProduct(product);
      store.SetSetting(product, name, value);
    });
    std::cout << "set " << name << " of " << product << " to " << value << "\n";
    return 0;
  }
  if (command == "version") {
    const std::string& product = Word(words, 1, "PRODUCT");
    if (line.Flag("clear")) {
      ExpectWords(words, 2);
      database->Transaction([&](SqlConnection& sql) { Store(sql, now).ClearLatestVersion(product); });
      std::cout << "cleared the latest version of " << product << "\n";
      return 0;
    }
    const std::string& internal = Word(words, 2, "INTERNAL");
    const std::string& friendly = Word(words, 3, "FRIENDLY");
    const std::string& download = Word(words, 4, "DOWNLOAD-URL");
    const std::string& changelog = Word(words, 5, "CHANGELOG-URL");
    ExpectWords(words, 6);
    for (const std::string* text : {&internal, &friendly, &download, &changelog}) {
      if (text->find('\n') != std::string::npos) throw UsageError("version texts cannot hold a line break");
    }
    database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      store.EnsureProduct(product);
      store.SetLatestVersion(product, LatestVersion{internal, friendly, download, changelog});
    });
    std::cout << "latest version of " << product << " is " << internal << " (" << friendly << ")\n";
    return 0;
  }
  if (command == "message") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    const auto text = line.Value("text");
    const auto url = line.Value("url");
    if (text.has_value() == url.has_value()) throw UsageError("message takes either --text or --url");
    const std::int64_t type = text ? 1 : 2;
    const std::string body = text ? *text : *url;
    const auto id = database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      store.EnsureProduct(product);
      return store.QueueMessage(product, type, body);
    });
    std::cout << "queued message " << id << " for " << product << "\n";
    return 0;
  }
  if (command == "reachout") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    const std::string size = line.ValueOr("size", "");
    const auto position = ParseInt(line.ValueOr("position", ""));
    const std::string url = line.ValueOr("url", "");
    const auto x = size.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == size.size() || size.find('|') != std::string::npos) {
      throw UsageError("--size takes WIDTHxHEIGHT, each in pixels or with %");
    }
    if (!position || *position < 0 || *position > 65535) throw UsageError("--position takes a number from 0 to 65535");
    if (url.empty() || url.find('|') != std::string::npos || url.find('\n') != std::string::npos) {
      throw UsageError("--url takes the page address (without '|')");
    }
    const auto id = database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      store.EnsureProduct(product);
      return store.QueueReachOut(product, size, *position, url);
    });
    std::cout << "queued reach-out page " << id << " for " << product << "\n";
    return 0;
  }
  if (command == "queue") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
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
      Print(table, json);
    });
    return 0;
  }
  if (command == "withdraw") {
    const std::string& kind = Word(words, 1, "message|reachout");
    const auto id = ParseInt(Word(words, 2, "ID"));
    ExpectWords(words, 3);
    if (kind != "message" && kind != "reachout") throw UsageError("withdraw takes message or reachout");
    if (!id) throw UsageError("ID is a number");
    const bool changed = database->Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      return kind == "message" ? store.WithdrawMessage(*id) : store.WithdrawReachOut(*id);
    });
    if (!changed) {
      std::cerr << "qwserver admin: no " << kind << " " << *id << "\n";
      return 1;
    }
    std::cout << "withdrew " << kind << " " << *id << "\n";
    return 0;
  }
  if (command == "instruct") {
    const std::string& clientId = Word(words, 1, "CLIENT-ID");
    const std::string& instruction = Word(words, 2, "FLUSHALL|PURGELOG|NOLOG|none");
    ExpectWords(words, 3);
    if (instruction != "FLUSHALL" && instruction != "PURGELOG" && instruction != "NOLOG" && instruction != "none") {
      throw UsageError("the instruction is FLUSHALL, PURGELOG, NOLOG or none");
    }
    const bool changed = database->Transaction([&](SqlConnection& sql) {
      return Store(sql, now).SetInstruction(
          clientId, instruction == "none" ? std::nullopt : std::optional<std::string>(instruction));
    });
    if (!changed) {
      std::cerr << "qwserver admin: no installation " << clientId << "\n";
      return 1;
    }
    std::cout << (instruction == "none" ? "cleared the instruction of " : instruction + " queued for ") << clientId
              << "\n";
    return 0;
  }
  if (command == "report") {
    const std::string& name = Word(words, 1, "NAME");
    ExpectWords(words, 2);
    try {
      database->Read([&](SqlConnection& sql) { Print(RunReport(sql, name, line.ValueOr("product", "")), json); });
    } catch (const std::invalid_argument& error) {
      throw UsageError(error.what());
    }
    return 0;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

int AdminMain(const std::vector<std::string>& args) {
  try {
    const CommandLine line(args, {"data", "db", "product", "text", "url", "size", "position"},
                           {"json", "clear", "help"});
    if (line.Flag("help")) {
      PrintHelp();
      return 0;
    }
    return Run(line);
  } catch (const UsageError& error) {
    std::cerr << "qwserver admin: " << error.what() << "\n" << kAdminUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "qwserver admin: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace Quenwick::Server
