#ifndef QWSERVER_PAYLOAD_H
#define QWSERVER_PAYLOAD_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quenwick::Server {

// The request data of a registration or sync: an index line, then sections
// opened by "****NAME" lines holding "KEY:value" lines.
struct PayloadSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // keys trimmed ("OSWORDLENGTH ")
};

struct Payload {
  std::vector<PayloadSection> sections;

  const PayloadSection* Find(std::string_view name) const;
  // The value of KEY in section NAME, keys compared without regard to case.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
};

// Refuses (400) a text without the index line, without a CONFIG and an
// INSTRUCTIONS section, with text before the first section, a line that is
// not KEY:value, or more than `maxLines` lines (a client sends a few dozen).
Payload ParsePayload(std::string_view text, std::size_t maxLines = 1000);

}  // namespace Quenwick::Server

#endif  // QWSERVER_PAYLOAD_H
