#include "config/ConfigurationXml.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/Base64.h"
#include "platform/DataProtection.h"

namespace Quenwick::Tracker::Config {
namespace {

using Values = ConfigurationValues;
using Platform::AsBytes;

constexpr std::string_view kNeverSet = "0001-01-01T00:00:00";

// ---- Text of elements ----

std::string_view TrimXmlSpace(std::string_view text) {
  // The four characters XML counts as white space, whatever the locale. The result is a view, so
  // the caller's text must outlive it.
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Joins the direct text and CDATA pieces, so a comment inside a value does not cut it: 12, a
// comment and 34 give 1234. White space is kept for the string members; the other parsers trim for
// themselves. A nested element is an error because its text would otherwise go missing silently.
std::string TextOf(const pugi::xml_node& element) {
  std::string text;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element) {
      throw ConfigurationFormatError(std::string("the element ") + element.name() + " holds elements, not a value");
    }
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Quotes the offending value in its message, so it must not be used for a member that is protected
// at rest.
[[noreturn]] void Malformed(const pugi::xml_node& element, std::string_view kind, std::string_view text) {
  throw ConfigurationFormatError("the element " + std::string(element.name()) + " holds '" + std::string(text) +
                                 "', which is not " + std::string(kind));
}

void AddText(pugi::xml_node& parent, const char* name, const std::string& text) {
  pugi::xml_node child = parent.append_child(name);
  // An empty value gives an element without a text child, which TextOf reads back as an empty
  // string.
  if (!text.empty()) child.append_child(pugi::node_pcdata).set_value(text.c_str());
}

template <typename Int>
Int ParseInteger(const pugi::xml_node& element) {
  const std::string text = TextOf(element);
  std::string_view digits = TrimXmlSpace(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  Int value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so 12x is
  // caught only by comparing the end. A number too large for Int comes back as an error, not
  // wrapped.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    Malformed(element, "an integer in range", text);
  }
  return value;
}

bool ParseBool(const pugi::xml_node& element) {
  const std::string text = TextOf(element);
  const std::string_view word = TrimXmlSpace(text);
  if (word == "true" || word == "1") return true;
  if (word == "false" || word == "0") return false;
  Malformed(element, "a boolean", text);
}

const char* PrivacyModeName(QWPrivacyMode mode) {
  switch (mode) {
    case QWPrivacyMode::Off:
      return "Off";
    case QWPrivacyMode::Low:
      return "Low";
    case QWPrivacyMode::High:
      return "High";
  }
  throw std::invalid_argument("unknown privacy mode");
}

QWPrivacyMode ParsePrivacyMode(const pugi::xml_node& element) {
  const std::string text = TextOf(element);
  const std::string_view word = TrimXmlSpace(text);
  // Compares against PrivacyModeName so that both directions share one spelling, matched by exact
  // case. A new mode has to be added to this list as well as to the switch.
  for (const QWPrivacyMode mode : {QWPrivacyMode::Off, QWPrivacyMode::Low, QWPrivacyMode::High}) {
    if (word == PrivacyModeName(mode)) return mode;
  }
  Malformed(element, "a privacy mode", text);
}

// ---- Secrets at rest ----

std::string ProtectedText(const std::string& plain) {
  if (plain.empty()) return plain;
  return Platform::Base64Encode(AsBytes(Platform::Protect(plain)));
}

// Files written before protection (or damaged ones) hold the plain value; it is
// taken as it stands and written protected at the next save.
std::string UnprotectedText(const std::string& text) {
  if (text.empty()) return text;
  const auto bytes = Platform::Base64Decode(text);
  if (!bytes) return text;
  const auto plain = Platform::Unprotect(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return plain ? *plain : text;
}

// ---- Members in file order ----

struct Member {
  // Matched exactly against element names on load. The factories below capture this pointer, not a
  // copy of the characters, so it has to outlive the table; string literals do.
  const char* name;
  std::function<void(pugi::xml_node& root, const Values&)> write;
  std::function<void(const pugi::xml_node& element, Values&)> read;
};

// Int is deduced from the field, so the range check in ParseInteger follows the field's own type:
// widening a field widens what a file may hold.
template <typename Int>
Member IntegerMember(const char* name, Int Values::*field) {
  return {name, [name, field](pugi::xml_node& root, const Values& v) { AddText(root, name, std::to_string(v.*field)); },
          [field](const pugi::xml_node& e, Values& v) { v.*field = ParseInteger<Int>(e); }};
}

Member BoolMember(const char* name, bool Values::*field) {
  return {name,
          [name, field](pugi::xml_node& root, const Values& v) { AddText(root, name, v.*field ? "true" : "false"); },
          [field](const pugi::xml_node& e, Values& v) { v.*field = ParseBool(e); }};
}

Member StringMember(const char* name, std::string Values::*field) {
  return {name, [name, field](pugi::xml_node& root, const Values& v) { AddText(root, name, v.*field); },
          [field](const pugi::xml_node& e, Values& v) { v.*field = TextOf(e); }};
}

Member OptionalStringMember(const char* name, std::optional<std::string> Values::*field) {
  return {name,
          [name, field](pugi::xml_node& root, const Values& v) {
            // An absent value writes no element, while an empty one writes an empty element.
            // Reading keeps them apart, since the field is set only when its element is there.
            if (v.*field) AddText(root, name, *(v.*field));
          },
          [field](const pugi::xml_node& e, Values& v) { v.*field = TextOf(e); }};
}

Member SecretMember(const char* name, std::optional<std::string> Values::*field) {
  return {name,
          [name, field](pugi::xml_node& root, const Values& v) {
            if (v.*field) AddText(root, name, ProtectedText(*(v.*field)));
          },
          [field](const pugi::xml_node& e, Values& v) { v.*field = UnprotectedText(TextOf(e)); }};
}

Member DateTimeMember(const char* name, DateTime Values::*field) {
  return {name, [name, field](pugi::xml_node& root, const Values& v) { AddText(root, name, FormatDateTime(v.*field)); },
          [field](const pugi::xml_node& e, Values& v) {
            // ParseDateTime knows only the text, so its error is replaced with one that names the
            // element. When TextOf itself threw over a nested element, the second TextOf call in
            // the handler throws that error again, and that is the one the caller sees.
            try {
              v.*field = ParseDateTime(TextOf(e));
            } catch (const ConfigurationFormatError&) {
              Malformed(e, "a date-time", TextOf(e));
            }
          }};
}

void WriteProxy(pugi::xml_node& root, const Values& v) {
  if (!v.Proxy) return;
  pugi::xml_node proxy = root.append_child("Proxy");
  AddText(proxy, "Address", v.Proxy->Address());
  AddText(proxy, "Username", v.Proxy->Username());
  // Password() undoes the in-memory encryption and ProtectedText applies the separate protection
  // at rest, so the file does not depend on how QWProxy keeps its password.
  AddText(proxy, "Password", ProtectedText(v.Proxy->Password()));
}

void ReadProxy(const pugi::xml_node& element, Values& v) {
  auto proxy = std::make_shared<QWProxy>();
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "Address")
      proxy->SetAddress(TextOf(child));
    else if (name == "Username")
      proxy->SetUsername(TextOf(child));
    else if (name == "Password")
      proxy->SetPassword(UnprotectedText(TextOf(child)));
  }
  v.Proxy = std::move(proxy);
}

void WriteFeatureList(pugi::xml_node& root, const Values& v) {
  pugi::xml_node list = root.append_child("FeatureList");
  for (const Feature& feature : v.FeatureList) {
    pugi::xml_node entry = list.append_child("Feature");
    AddText(entry, "FeatureName", feature.FeatureName);
    AddText(entry, "Sent", feature.Sent ? "true" : "false");
  }
}

void ReadFeatureList(const pugi::xml_node& element, Values& v) {
  std::vector<Feature> features;
  for (const pugi::xml_node& entry : element.children("Feature")) {
    Feature feature;
    for (const pugi::xml_node& child : entry.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = child.name();
      if (name == "FeatureName")
        feature.FeatureName = TextOf(child);
      else if (name == "Sent")
        feature.Sent = ParseBool(child);
    }
    features.push_back(std::move(feature));
  }
  v.FeatureList = std::move(features);
}

void WriteWhitelist(pugi::xml_node& root, const Values& v) {
  pugi::xml_node list = root.append_child("FeatureWhitelist");
  for (const std::string& name : v.FeatureWhitelist) AddText(list, "string", name);
}

void ReadWhitelist(const pugi::xml_node& element, Values& v) {
  std::vector<std::string> names;
  for (const pugi::xml_node& entry : element.children("string")) names.push_back(TextOf(entry));
  v.FeatureWhitelist = std::move(names);
}

// Never destroyed: a worker may still save the state while the host exits.
const std::vector<Member>& Members() {
  // The order of entries is the order of elements in the file. Entries built without a factory
  // repeat their element name in the writer; the two must agree, or a saved value would be ignored
  // on the next load.
  static const std::vector<Member>& members = *new std::vector<Member>{
      {"Proxy", WriteProxy, ReadProxy},
      StringMember("CallHomeUrl", &Values::CallHomeUrl),
      {"PrivacyMode",
       [](pugi::xml_node& root, const Values& v) { AddText(root, "PrivacyMode", PrivacyModeName(v.PrivacyMode)); },
       [](const pugi::xml_node& e, Values& v) { v.PrivacyMode = ParsePrivacyMode(e); }},
      IntegerMember("FileSizeThresholdKB", &Values::FileSizeThresholdKB),
      BoolMember("LogFull", &Values::LogFull),
      IntegerMember("SystemInfoCheckTimeThreshold", &Values::SystemInfoCheckTimeThreshold),
      DateTimeMember("LastSystemInfoCheck", &Values::LastSystemInfoCheck),
      IntegerMember("MTime", &Values::MTime),
      IntegerMember("ProductInfoSectionChange", &Values::ProductInfoSectionChange),
      IntegerMember("FTFlag", &Values::FTFlag),
      IntegerMember("SEQ", &Values::SEQ),
      DateTimeMember("LastVerCheck", &Values::LastVerCheck),
      IntegerMember("VerCheckTimeThreshold", &Values::VerCheckTimeThreshold),
      DateTimeMember("LastMessageCheck", &Values::LastMessageCheck),
      IntegerMember("MessageCheckTimeThreshold", &Values::MessageCheckTimeThreshold),
      DateTimeMember("LastSync", &Values::LastSync),
      IntegerMember("SyncTimeThreshold", &Values::SyncTimeThreshold),
      StringMember("ProdEdition", &Values::ProdEdition),
      StringMember("SPUK", &Values::SPUK),
      OptionalStringMember("CleanPUK", &Values::CleanPUK),
      OptionalStringMember("PUK", &Values::PUK),
      OptionalStringMember("FingerPrint", &Values::FingerPrint),
      StringMember("ProdBuildNum", &Values::ProdBuildNum),
      StringMember("ProdVer", &Values::ProdVer),
      IntegerMember("DebugEnabled", &Values::DebugEnabled),
      StringMember("ProductLanguage", &Values::ProductLanguage),
      StringMember("ClientID", &Values::ClientID),
      OptionalStringMember("SDKBuiltFor", &Values::SDKBuiltFor),
      // Computed from SDKBuiltFor; whatever a file holds here is ignored.
      {"SDKVersion",
       [](pugi::xml_node& root, const Values& v) {
         AddText(root, "SDKVersion", ConfigurationObj::SDKVersionFor(v.SDKBuiltFor));
       },
       [](const pugi::xml_node&, Values&) {}},
      SecretMember("PRKExponent", &Values::PRKExponent),
      SecretMember("PRKModulus", &Values::PRKModulus),
      SecretMember("PRKp", &Values::PRKp),
      SecretMember("PRKq", &Values::PRKq),
      SecretMember("PRKdP", &Values::PRKdP),
      SecretMember("PRKdQ", &Values::PRKdQ),
      SecretMember("PRKqInv", &Values::PRKqInv),
      {"FeatureList", WriteFeatureList, ReadFeatureList},
      {"FeatureWhitelist", WriteWhitelist, ReadWhitelist},
  };
  return members;
}

// ---- Date-times ----

bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // The position moves only when all count digits are there. On failure value may already hold
  // part of a number, so callers give up at once.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

[[noreturn]] void BadDateTime(std::string_view text) {
  throw ConfigurationFormatError("'" + std::string(text) + "' is not a date-time");
}

}  // namespace

std::string FormatDateTime(const DateTime& value) {
  using namespace std::chrono;
  if (!value) return std::string(kNeverSet);
  // One offset, taken at the instant itself, serves both the wall-clock digits and the printed
  // zone, so the two cannot disagree near a clock change.
  const seconds offset = Platform::Clock::Current().UtcOffsetAt(*value);
  const Platform::Instant wall = *value + offset;
  std::string text = Platform::FormatSortable(wall);
  const auto fraction = (wall - floor<seconds>(wall)).count();  // 100 ns units
  if (fraction != 0) {
    char digits[32];
    // Padding to seven digits keeps the place value before trailing zeros go: 5000000 ticks give
    // .5, and 1200 ticks give 0001200 and then .00012. As the fraction is not zero, the trimming
    // loop stops before the view is empty.
    std::snprintf(digits, sizeof digits, "%07lld", static_cast<long long>(fraction));
    std::string_view shown = digits;
    while (shown.back() == '0') shown.remove_suffix(1);
    text += '.';
    text += shown;
  }
  const long long minutes = duration_cast<std::chrono::minutes>(offset).count();
  const long long magnitude = minutes < 0 ? -minutes : minutes;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text + zone;
}

DateTime ParseDateTime(std::string_view raw) {
  using namespace std::chrono;
  const std::string_view text = TrimXmlSpace(raw);
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, at, 4, year) || !Expect(text, at, '-') || !ReadDigits(text, at, 2, month) ||
      !Expect(text, at, '-') || !ReadDigits(text, at, 2, day) || !Expect(text, at, 'T') ||
      !ReadDigits(text, at, 2, hour) || !Expect(text, at, ':') || !ReadDigits(text, at, 2, minute) ||
      !Expect(text, at, ':') || !ReadDigits(text, at, 2, second))
    BadDateTime(raw);
  Platform::Ticks fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    std::int64_t ticks = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits beyond the seventh are finer than the clock and dropped.
      if (digits < 7) ticks = ticks * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) BadDateTime(raw);
    // Scales a short fraction up to 100 ns ticks: .5 gives 5 after one digit, and six more factors
    // of ten make 5000000.
    for (std::size_t d = digits; d < 7; ++d) ticks *= 10;
    fraction = Platform::Ticks(ticks);
  }
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // The digit counts alone let through month 13 or 30 February; ok() refuses those. A leap second
  // written as 60 is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) BadDateTime(raw);
  const Platform::Instant wall =
      Platform::Instant(sys_days(date).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second)) + fraction;

  if (at == text.size()) {
    // No zone: a local wall-clock time, or the never-set value.
    if (text.substr(0, kNeverSet.size()) == kNeverSet && fraction.count() == 0) return std::nullopt;
    const Platform::Clock& clock = Platform::Clock::Current();
    // The offset depends on the instant, which is not known yet, so it is looked up twice. Take a
    // zone that goes from +1 to +2 at 01:00 UTC, and a wall time of 01:30: reading that as UTC
    // finds +2 and guesses 23:30 the day before, where the offset is +1, which gives the right
    // 00:30 UTC.
    const Platform::Instant guess = wall - clock.UtcOffsetAt(wall);
    return wall - clock.UtcOffsetAt(guess);
  }
  if (text[at] == 'Z' && at + 1 == text.size()) return wall;
  const char sign = text[at++];
  int offsetHours = 0, offsetMinutes = 0;
  if ((sign != '+' && sign != '-') || !ReadDigits(text, at, 2, offsetHours) || !Expect(text, at, ':') ||
      !ReadDigits(text, at, 2, offsetMinutes) || at != text.size() || offsetHours > 14 || offsetMinutes > 59)
    BadDateTime(raw);
  const minutes offset = hours(offsetHours) + minutes(offsetMinutes);
  // The digits are the local reading, so a positive offset is taken away: 16:05 at +02:00 is 14:05
  // UTC.
  return sign == '+' ? wall - offset : wall + offset;
}

std::unique_ptr<pugi::xml_document> ConfigurationDocument(const ConfigurationValues& values) {
  auto document = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = document->append_child("ConfigurationObj");
  root.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
  root.append_attribute("xmlns:xsd").set_value("http://www.w3.org/2001/XMLSchema");
  for (const Member& member : Members()) member.write(root, values);
  return document;
}

std::shared_ptr<ConfigurationObj> ConfigurationFromDocument(const pugi::xml_document& document) {
  const pugi::xml_node root = document.document_element();
  // An empty document ends here as well, since pugixml gives a missing root an empty name.
  if (std::string_view(root.name()) != "ConfigurationObj") {
    throw ConfigurationFormatError(std::string("the root element is ") + root.name() + ", not ConfigurationObj");
  }
  // Missing members keep the defaults of a new record.
  ConfigurationValues values = ConfigurationObj().Snapshot();
  for (const pugi::xml_node& element : root.children()) {
    if (element.type() != pugi::node_element) continue;
    const std::string_view name = element.name();
    // Names match by exact case. A repeated element is read again, so the last one wins.
    for (const Member& member : Members()) {
      if (name == member.name) {
        member.read(element, values);
        break;
      }
    }
  }
  return std::make_shared<ConfigurationObj>(std::move(values));
}

}  // namespace Quenwick::Tracker::Config
