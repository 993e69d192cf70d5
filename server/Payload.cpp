/*
 * Splits request data into sections of key and value pairs and looks values up in them. Parsing
 * keeps sections and entries in their order of arrival, repeated ones included, and the lookups
 * walk that order, so the first match wins.
 */
#include "Payload.h"

#include "FormDecoding.h"
#include "Text.h"

namespace Quenwick::Server {

const PayloadSection* Payload::Find(std::string_view name) const {
  for (const auto& section : sections) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

// The section name must match exactly; only the key ignores case.
std::optional<std::string> Payload::Value(std::string_view section, std::string_view key) const {
  const PayloadSection* found = Find(section);
  if (found == nullptr) return std::nullopt;
  const std::string wanted = ToLower(key);
  for (const auto& [name, value] : found->entries) {
    if (ToLower(name) == wanted) return value;
  }
  return std::nullopt;
}

Payload ParsePayload(std::string_view text, std::size_t maxLines) {
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos || !StartsWith(text, "*CONFIG#0")) {
    throw Refusal(400, "request data lacks its index line");
  }
  Payload payload;
  const std::vector<std::string> lines = Split(text.substr(newline + 1), "\n");
  if (lines.size() > maxLines) throw Refusal(400, "request data has more lines than the limit");
  for (std::string line : lines) {
    // Lines may end in "\r\n" or "\n". Left in place, the '\r' would become part of a section's
    // name, and "CONFIG\r" would fail the check for CONFIG below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, "****")) {
      payload.sections.push_back(PayloadSection{line.substr(4), {}});
      continue;
    }
    if (line.empty()) continue;
    if (payload.sections.empty()) throw Refusal(400, "request data has text before its first section");
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) throw Refusal(400, "request data line is not KEY:value");
    // Only the first colon separates, and the value is not trimmed: "TIME: 10:30" gives the key
    // "TIME" and the value " 10:30".
    payload.sections.back().entries.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                                                 line.substr(colon + 1));
  }
  if (payload.Find("CONFIG") == nullptr || payload.Find("INSTRUCTIONS") == nullptr) {
    throw Refusal(400, "request data lacks its CONFIG or INSTRUCTIONS section");
  }
  return payload;
}

}  // namespace Quenwick::Server
