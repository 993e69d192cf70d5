#include "log/EventLogText.h"

#include <system_error>

#include "platform/FileSystem.h"

namespace Quenwick::Tracker::EventLogText {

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

std::string ReadFirstLine(const std::string& path) {
  // A header line is about 45 characters; a longer first line is no header.
  std::string prefix = Platform::ReadFilePrefix(path, 512);
  const std::size_t end = prefix.find_first_of("\r\n");
  if (end != std::string::npos) prefix.resize(end);
  return prefix;
}

}  // namespace Quenwick::Tracker::EventLogText
