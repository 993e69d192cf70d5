#include "dashboard/Actions.h"

#include <functional>

#include "Settings.h"
#include "Store.h"
#include "Text.h"
#include "dashboard/Accounts.h"

namespace Quenwick::Server {
namespace {

struct Call {
  Store& store;
  const std::map<std::string, std::string>& parameters;
  std::string product;  // recorded with the change

  const std::string& Get(const std::string& name) const {
    static const std::string none;
    const auto found = parameters.find(name);
    return found == parameters.end() ? none : found->second;
  }
  const std::string& Required(const std::string& name) const {
    const std::string& value = Get(name);
    if (value.empty()) throw ActionError("missing " + name);
    return value;
  }
};

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string SetSetting(Call& call) {
  const std::string& product = call.Required("product");
  const SettingKey* key = FindSettingKey(call.Required("key"));
  if (key == nullptr) throw ActionError("unknown setting key " + call.Get("key"));
  const std::string& value = call.Get("value");
  if (const auto problem = CheckSettingValue(*key, value)) throw ActionError(*problem);
  call.store.EnsureProduct(product);
  call.store.SetSetting(product, std::string(key->name), value);
  return "set " + std::string(key->name) + " of " + product + " to " + value;
}

std::string UnsetSetting(Call& call) {
  const std::string& product = call.Required("product");
  const SettingKey* key = FindSettingKey(call.Required("key"));
  if (key == nullptr) throw ActionError("unknown setting key " + call.Get("key"));
  call.store.RemoveSetting(product, std::string(key->name));
  return "removed " + std::string(key->name) + " of " + product;
}

std::string SetVersion(Call& call) {
  const std::string& product = call.Required("product");
  const LatestVersion version{call.Required("internal"), call.Required("friendly"), call.Required("download"),
                              call.Required("changelog")};
  for (const std::string* text : {&version.internal, &version.friendly, &version.downloadUrl, &version.changelogUrl})
    if (HasLineBreak(*text)) throw ActionError("version texts cannot hold a line break");
  call.store.EnsureProduct(product);
  call.store.SetLatestVersion(product, version);
  return "latest version of " + product + " is " + version.internal + " (" + version.friendly + ")";
}

std::string ClearVersion(Call& call) {
  const std::string& product = call.Required("product");
  call.store.ClearLatestVersion(product);
  return "cleared the latest version of " + product;
}

std::string QueueMessage(Call& call) {
  const std::string& product = call.Required("product");
  const std::string& text = call.Get("text");
  const std::string& url = call.Get("url");
  if (text.empty() == url.empty()) throw ActionError("a message takes either a text or a URL");
  call.store.EnsureProduct(product);
  const auto id = call.store.QueueMessage(product, text.empty() ? 2 : 1, text.empty() ? url : text);
  return "queued message " + std::to_string(id) + " for " + product;
}

std::string QueueReachOut(Call& call) {
  const std::string& product = call.Required("product");
  const std::string& size = call.Required("size");
  const auto position = ParseInt(call.Required("position"));
  const std::string& url = call.Required("url");
  const auto x = size.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == size.size() || size.find('|') != std::string::npos)
    throw ActionError("the size is WIDTHxHEIGHT, each in pixels or with %");
  if (!position || *position < 0 || *position > 65535) throw ActionError("the position is a number from 0 to 65535");
  if (url.find('|') != std::string::npos || HasLineBreak(url))
    throw ActionError("the page address cannot hold '|' or a line break");
  call.store.EnsureProduct(product);
  const auto id = call.store.QueueReachOut(product, size, *position, url);
  return "queued reach-out page " + std::to_string(id) + " for " + product;
}

std::string Withdraw(Call& call) {
  const std::string& kind = call.Required("kind");
  const auto id = ParseInt(call.Required("id"));
  if (kind != "message" && kind != "reachout") throw ActionError("withdraw takes message or reachout");
  if (!id) throw ActionError("the id is a number");
  const bool changed = kind == "message" ? call.store.WithdrawMessage(*id) : call.store.WithdrawReachOut(*id);
  if (!changed) throw ActionError("no " + kind + " " + std::to_string(*id));
  call.product = call.Get("product");
  return "withdrew " + kind + " " + std::to_string(*id);
}

std::string Instruct(Call& call) {
  const std::string& client = call.Required("client");
  const std::string& instruction = call.Required("instruction");
  if (instruction != "FLUSHALL" && instruction != "PURGELOG" && instruction != "NOLOG" && instruction != "none")
    throw ActionError("the instruction is FLUSHALL, PURGELOG, NOLOG or none");
  const auto installation = call.store.FindInstallation(client);
  if (!installation) throw ActionError("no installation " + client);
  call.product = installation->productId;
  call.store.SetInstruction(client, instruction == "none" ? std::nullopt : std::optional<std::string>(instruction));
  return instruction == "none" ? "cleared the instruction of " + client : instruction + " queued for " + client;
}

}  // namespace

std::string RunAction(SqlConnection& sql, std::int64_t nowUnix, const std::string& user, const std::string& action,
                      const std::map<std::string, std::string>& parameters) {
  static const std::map<std::string, std::function<std::string(Call&)>> actions{
      {"set", SetSetting},       {"unset", UnsetSetting},     {"version", SetVersion}, {"clear-version", ClearVersion},
      {"message", QueueMessage}, {"reachout", QueueReachOut}, {"withdraw", Withdraw},  {"instruct", Instruct}};
  const auto found = actions.find(action);
  if (found == actions.end()) throw ActionError("unknown action " + action);
  Store store(sql, nowUnix);
  const auto product = parameters.find("product");
  Call call{store, parameters, product == parameters.end() ? std::string() : product->second};
  const std::string done = found->second(call);
  Accounts(sql, nowUnix).RecordChange(user, call.product, action, done);
  return done;
}

}  // namespace Quenwick::Server
