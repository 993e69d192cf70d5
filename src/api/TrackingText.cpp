// How tracked texts are shaped before they become fields of an event line.
#include <algorithm>

#include "api/TrackingInternals.h"
#include "platform/NumberFormat.h"

namespace Quenwick::Tracker::Tracking {
std::string CutToCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string EscapeLogText(const std::string& text) {
  // One pass gives the same result as the three replacements in their order:
  // no replacement produces a character that a later one would change again.
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\n':
        escaped += "  ";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '>':
        escaped += "\\>";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string FeatureNameFor(std::string_view group, std::string_view text) {
  // Built in one string, as the steps give it: a '|' of either text becomes
  // '_' (the one between them stays), then every ';' does; the name is cut to
  // 40 characters (41 with a group), then escaped. Runs for every event.
  std::string name;
  name.reserve(group.size() + 1 + text.size());
  const auto append = [&name](std::string_view part) {
    for (const char c : part) name += c == '|' || c == ';' ? '_' : c;
  };
  append(group);
  if (!group.empty()) name += '|';
  append(text);
  const std::size_t limit = group.empty() ? 40 : 41;
  if (name.size() > limit) name = CutToCharacters(name, limit);  // never more characters than bytes
  if (name.find_first_of("\n\\>") == std::string::npos) return name;
  return EscapeLogText(name);
}

std::string EventFieldsWithoutValue(std::string_view featureName, bool multiSession) {
  std::string fields(" :> 0010 :> ");
  fields.append(featureName).append(multiSession ? "   " : " ");
  return fields;
}

std::string EventFieldsBeforeValue(std::string_view featureName) {
  std::string fields(" :> 0014 :> ");
  fields.append(featureName).append(" :> ");
  return fields;
}

void AppendEventValue(std::string& out, double value) {
  out += Platform::FormatGeneralNumber(value);
  out += ' ';
}

std::string ExceptionLine(const std::string& className, const std::string& methodName, const std::string& message) {
  return "App ExceptionTrack :> 0008 :> " + EscapeLogText(CutToCharacters(className, 50)) + " :> " +
         EscapeLogText(CutToCharacters(methodName, 50)) + " :> " + EscapeLogText(message);
}

}  // namespace Quenwick::Tracker::Tracking
