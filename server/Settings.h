#ifndef QWSERVER_SETTINGS_H
#define QWSERVER_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quenwick::Server {

// The product settings that the server hands to installations in the
// registration answer and in every sync's CONFIG block.
struct SettingKey {
  std::string_view name;
  bool integer;
  // Delivered once to each installation per change: "logseq" restarts the
  // client's event log and stops its upload, and "mute" counts from the moment
  // it arrives, so sending either at every sync would never let the client
  // upload or would mute it for ever.
  bool oneShot;
  std::string_view meaning;
};

const std::vector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(std::string_view name);
// An error text for a value that the key does not take, or nothing.
std::optional<std::string> CheckSettingValue(const SettingKey& key, std::string_view value);

}  // namespace Quenwick::Server

#endif  // QWSERVER_SETTINGS_H
