/*
 * Cuts log lines into fields and joins them again with the same separator, and takes a file's
 * first line from a bounded read of its start.
 */
#include "log/EventLogText.h"

#include <system_error>

#include "platform/FileSystem.h"

namespace Quenwick::Tracker::EventLogText {

// The separator must not be empty, or start would never advance. Empty fields are kept, so the
// result has at least one field.
std::vector<std::string> SplitFields(std::string_view text, std::string_view separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, at - start));
    // For "a :> b", at is 1 and start becomes 5, where "b" begins.
    start = at + separator.size();
  }
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += kSeparator;
    text += fields[i];
  }
  return text;
}

std::string FirstLineOf(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string ReadFirstLine(const std::string& path) {
  return FirstLineOf(Platform::ReadFilePrefix(path, kHeaderReadBytes));
}

}  // namespace Quenwick::Tracker::EventLogText
