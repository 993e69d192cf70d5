// How tracked texts are shaped before they become fields of an event line.
#include <algorithm>

#include "api/TrackingInternals.h"
#include "platform/NumberFormat.h"

namespace Quenwick::Tracker::Tracking {
namespace {

std::string Replaced(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

}  // namespace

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

std::string FeatureNameFor(const std::string& group, const std::string& text) {
  const std::string cleanGroup = Replaced(group, '|', '_');
  const std::string cleanText = Replaced(text, '|', '_');
  const std::string name =
      cleanGroup.empty() ? CutToCharacters(cleanText, 40) : CutToCharacters(cleanGroup + "|" + cleanText, 41);
  return EscapeLogText(Replaced(name, ';', '_'));
}

std::string EventLine(const std::string& featureName, const std::optional<double>& value, bool multiSession) {
  if (value) return "App Event Track :> 0014 :> " + featureName + " :> " + Platform::FormatGeneralNumber(*value) + " ";
  return "App Event Track :> 0010 :> " + featureName + (multiSession ? "   " : " ");
}

std::string ExceptionLine(const std::string& className, const std::string& methodName, const std::string& message) {
  return "App ExceptionTrack :> 0008 :> " + EscapeLogText(CutToCharacters(className, 50)) + " :> " +
         EscapeLogText(CutToCharacters(methodName, 50)) + " :> " + EscapeLogText(message);
}

}  // namespace Quenwick::Tracker::Tracking
