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
  const std::string nowText = IsoTime(now);

  if (command == "products") {
    ExpectWords(words, 1);
    database->Transaction([&](SqlConnection& sql) {
      const auto rows = sql.Query(
          "SELECT p.product_id, p.created_at, (SELECT COUNT(*) FROM installations i WHERE i.product_id = p.product_id),"
          " (SELECT COUNT(*) FROM product_settings s WHERE s.product_id = p.product_id) FROM products p"
          " ORDER BY p.product_id");
      Table table{"products", {"product", "created", "installations", "settings"}, {false, false, true, true}, {}};
      for (const auto& row : rows) table.rows.push_back({row.Text(0), row.Text(1), row.Text(2), row.Text(3)});
      Print(table, json);
    });
    return 0;
  }
  if (command == "settings") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    database->Transaction([&](SqlConnection& sql) {
      const auto rows = sql.Query(
          "SELECT setting, value, revision FROM product_settings WHERE product_id = $1 ORDER BY setting", {product});
      Table table{"settings", {"key", "value", "revision"}, {false, false, true}, {}};
      for (const auto& row : rows) table.rows.push_back({row.Text(0), row.Text(1), row.Text(2)});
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
      database->Transaction([&](SqlConnection& sql) {
        sql.Execute("DELETE FROM product_settings WHERE product_id = $1 AND setting = $2", {product, name});
      });
      std::cout << "removed " << name << " of " << product << "\n";
      return 0;
    }
    const std::string& value = Word(words, 3, "VALUE");
    ExpectWords(words, 4);
    if (const auto problem = CheckSettingValue(*key, value)) throw UsageError(*problem);
    // Every change is a new revision, so a one-shot setting reaches each
    // installation again once.
    database->Transaction([&](SqlConnection& sql) {
      Store(sql, now).EnsureProduct(product);
      sql.Execute(
          "INSERT INTO product_settings (product_id, setting, value, revision) VALUES ($1, $2, $3, 1)"
          " ON CONFLICT (product_id, setting) DO UPDATE SET value = excluded.value,"
          " revision = product_settings.revision + 1",
          {product, name, value});
    });
    std::cout << "set " << name << " of " << product << " to " << value << "\n";
    return 0;
  }
  if (command == "version") {
    const std::string& product = Word(words, 1, "PRODUCT");
    if (line.Flag("clear")) {
      ExpectWords(words, 2);
      database->Transaction(
          [&](SqlConnection& sql) { sql.Execute("DELETE FROM product_versions WHERE product_id = $1", {product}); });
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
      Store(sql, now).EnsureProduct(product);
      sql.Execute(
          "INSERT INTO product_versions (product_id, internal_version, friendly_version, download_url, changelog_url,"
          " updated_at) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (product_id) DO UPDATE SET"
          " internal_version = excluded.internal_version, friendly_version = excluded.friendly_version,"
          " download_url = excluded.download_url, changelog_url = excluded.changelog_url, updated_at = "
          "excluded.updated_at",
          {product, internal, friendly, download, changelog, nowText});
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
      Store(sql, now).EnsureProduct(product);
      return sql
          .Query(
              "INSERT INTO messages (product_id, message_type, body, created_at, active) VALUES ($1, $2, $3, $4, 1)"
              " RETURNING message_id",
              {product, type, body, nowText})
          .at(0)
          .Text(0);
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
      Store(sql, now).EnsureProduct(product);
      return sql
          .Query(
              "INSERT INTO reachouts (product_id, size, position, url, created_at, active) VALUES ($1, $2, $3, $4, $5, "
              "1)"
              " RETURNING reachout_id",
              {product, size, *position, url, nowText})
          .at(0)
          .Text(0);
    });
    std::cout << "queued reach-out page " << id << " for " << product << "\n";
    return 0;
  }
  if (command == "queue") {
    const std::string& product = Word(words, 1, "PRODUCT");
    ExpectWords(words, 2);
    database->Transaction([&](SqlConnection& sql) {
      Table table{"queue", {"kind", "id", "content", "created", "delivered"}, {false, true, false, false, true}, {}};
      for (const auto& row :
           sql.Query("SELECT m.message_id, m.message_type, m.body, m.created_at, (SELECT COUNT(*) FROM deliveries d"
                     " WHERE d.kind = 'message' AND d.item = CAST(m.message_id AS TEXT)) FROM messages m"
                     " WHERE m.product_id = $1 AND m.active = 1 ORDER BY m.message_id",
                     {product})) {
        table.rows.push_back(
            {row.Text(1) == "1" ? "text message" : "URL message", row.Text(0), row.Text(2), row.Text(3), row.Text(4)});
      }
      for (const auto& row :
           sql.Query("SELECT r.reachout_id, r.size, r.position, r.url, r.created_at, (SELECT COUNT(*) FROM deliveries d"
                     " WHERE d.kind = 'reachout' AND d.item = CAST(r.reachout_id AS TEXT)) FROM reachouts r"
                     " WHERE r.product_id = $1 AND r.active = 1 ORDER BY r.reachout_id",
                     {product})) {
        table.rows.push_back({"reach-out page", row.Text(0), row.Text(1) + " at " + row.Text(2) + ": " + row.Text(3),
                              row.Text(4), row.Text(5)});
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
    const auto changed = database->Transaction([&](SqlConnection& sql) {
      return kind == "message" ? sql.Execute("UPDATE messages SET active = 0 WHERE message_id = $1", {*id})
                               : sql.Execute("UPDATE reachouts SET active = 0 WHERE reachout_id = $1", {*id});
    });
    if (changed == 0) {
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
    const auto changed = database->Transaction([&](SqlConnection& sql) {
      return sql.Execute("UPDATE installations SET pending_instruction = $2 WHERE client_id = $1",
                         {clientId, instruction == "none" ? SqlValue(nullptr) : SqlValue(instruction)});
    });
    if (changed == 0) {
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
