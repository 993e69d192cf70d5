/*
 * Holds the table of known product settings and checks names and values against it. A caller first
 * resolves a name with FindSettingKey, then passes the key found to CheckSettingValue, which
 * refuses a value by returning an error text.
 */
#include "Settings.h"

#include <limits>

#include "Text.h"

namespace Quenwick::Server {

const std::vector<SettingKey>& SettingKeys() {
  // Names here must be lower case: FindSettingKey lowers only the name it is given.
  static const std::vector<SettingKey> keys{
      {"synctimethreshold", true, false, "minutes between syncs"},
      {"versiontimethreshold", true, false, "seconds between version checks"},
      {"messagetimethreshold", true, false, "minutes between message checks"},
      {"systemtimethreshold", true, false, "hours between system-information checks"},
      {"debugenabled", true, false, "kept by the client, read by nothing"},
      {"ftflag", true, false, "1 turns feature tracking on"},
      {"filesizethreshold", true, false, "event log size limit in KB"},
      {"ftlist", false, false, "feature names the server knows, ';'-separated"},
      {"ftwhitelist", false, false, "feature names to track, ';'-separated"},
      {"callhomeurl", false, false, "call-home URL for all later requests"},
      {"logseq", true, true, "next log sequence number (once per installation)"},
      {"mute", true, true, "mute period in the client's units (once per installation)"},
  };
  return keys;
}

const SettingKey* FindSettingKey(std::string_view name) {
  const std::string lower = ToLower(name);
  for (const auto& key : SettingKeys()) {
    // Points into the static table, so it stays valid and needs no freeing.
    if (key.name == lower) return &key;
  }
  return nullptr;
}

std::optional<std::string> CheckSettingValue(const SettingKey& key, std::string_view value) {
  if (value.find('\n') != std::string_view::npos || value.find('\r') != std::string_view::npos) {
    return "a setting value cannot hold a line break";
  }
  if (!key.integer) return std::nullopt;
  const auto number = ParseInt(value);
  if (!number) return std::string(key.name) + " takes a whole number";
  // The client reads most of them as 32-bit numbers and ftflag as 16-bit.
  const std::int64_t limit = key.name == "ftflag" ? std::numeric_limits<std::int16_t>::max()
                             : key.name == "mute" ? std::numeric_limits<std::int64_t>::max() / 120
                                                  : std::numeric_limits<std::int32_t>::max();
  // Negative values pass too: ftflag takes -32768 to 32767. Every limit is at most the 64-bit
  // maximum, so -limit - 1 cannot overflow.
  if (*number < -limit - 1 || *number > limit) return std::string(key.name) + " is out of range";
  return std::nullopt;
}

}  // namespace Quenwick::Server
