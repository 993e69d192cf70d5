#include "sysinfo/SysInfoXml.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "config/ConfigurationFile.h"

namespace Quenwick::Tracker::SystemInfo::SysInfoXml {
namespace {

constexpr const char* kInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// ---- record -> document ----

void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  auto element = parent.append_child(name);
  // Empty text adds no child node, so AppendElement prints the short form, such as <OS />.
  if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// The element is written even for an empty list; {"NA"} becomes one "string" child holding NA.
void AddList(pugi::xml_node parent, const char* name, const std::vector<std::string>& list) {
  auto element = parent.append_child(name);
  for (const auto& entry : list) AddText(element, "string", entry);
}

// Absent text writes no element and empty text writes an empty one, so reading can tell nullopt
// from "".
void AddOptional(pugi::xml_node parent, const char* name, const std::optional<std::string>& text) {
  if (text) AddText(parent, name, *text);
}

const char* FlagText(bool flag) { return flag ? "true" : "false"; }

// ---- document -> record ----

std::string_view Trimmed(const char* text) {
  // The result points into the given text and is valid only as long as that text. Blank text gives
  // an empty view, which the number and flag readers reject.
  std::string_view view(text);
  const auto first = view.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return view.substr(first, view.find_last_not_of(" \t\r\n") - first + 1);
}

// One bad value gives up the whole record: the exception leaves FromDocument, and ReadSysInfoFile
// turns it into nullopt.
[[noreturn]] void Malformed(const pugi::xml_node& element) {
  throw std::runtime_error(std::string("The value '") + element.child_value() + "' of " + element.name() +
                           " is not valid.");
}

// The whole trimmed text must be one number that fits the type. "64" gives 64, "8x" fails because
// parsing stops at the x, and "70000" fails for a 16-bit field as out of range.
template <typename Integer>
Integer ReadInteger(const pugi::xml_node& element) {
  const std::string_view text = Trimmed(element.child_value());
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) Malformed(element);
  return value;
}

// Accepts the two spellings of each XML Schema boolean, with case significant: "True" is
// malformed.
bool ReadFlag(const pugi::xml_node& element) {
  const std::string_view text = Trimmed(element.child_value());
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  Malformed(element);
}

// Reads back the special names that FormatDouble writes. Other text must be consumed to its end,
// with a point as the decimal mark in any locale: "5.5" is read, "5,5" is malformed.
double ReadDouble(const pugi::xml_node& element) {
  const std::string_view text = Trimmed(element.child_value());
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) Malformed(element);
  return value;
}

// pugixml does not resolve namespaces, so the attribute is found by its literal prefixed name. A
// missing attribute yields an empty value and counts as not nil.
bool IsNil(const pugi::xml_node& element) { return std::string_view(element.attribute("xsi:nil").value()) == "true"; }

// Appends to the list, so a repeated list element adds its entries to the earlier ones. Empty
// entries are kept as "", nil ones are dropped.
void ReadList(const pugi::xml_node& element, std::vector<std::string>& list) {
  for (auto entry : element.children("string")) {
    if (!IsNil(entry)) list.emplace_back(entry.child_value());
  }
}

}  // namespace

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 5.5 becomes "5.5" and -3.0 becomes "-3".
std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminator, so the end pointer sets the length.
  return std::string(buffer, result.ptr);
}

void ToDocument(const SysInfoObj& record, pugi::xml_document& document) {
  // Drops earlier content, so a reused document does not end up with two roots.
  document.reset();
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  auto root = document.append_child("SysInfoObj");
  root.append_attribute("xmlns:xsi") = kInstanceNamespace;
  root.append_attribute("xmlns:xsd") = kSchemaNamespace;
  // The calls from here on fix the element order in the file, which follows the members of
  // SysInfoObj. The names must match those tested in FromDocument.
  AddList(root, "CLRVersion", record.CLRVersion);
  AddText(root, "UTCOffset", FormatDouble(record.UTCOffset));
  AddText(root, "CPUArchitecture", std::to_string(record.CPUArchitecture));
  AddText(root, "OsWordLength", std::to_string(record.OsWordLength));
  AddText(root, "CoreCount", std::to_string(record.CoreCount));
  AddText(root, "ProcessorCount", std::to_string(record.ProcessorCount));
  AddText(root, "LidPresent", FlagText(record.LidPresent));
  AddText(root, "HasBattery", FlagText(record.HasBattery));
  AddText(root, "PartOfDomain", FlagText(record.PartOfDomain));
  AddText(root, "ScreenCount", std::to_string(record.ScreenCount));
  AddText(root, "CurrentUICulture", std::to_string(record.CurrentUICulture));
  AddText(root, "CurrentCulture", std::to_string(record.CurrentCulture));
  AddOptional(root, "RAM", record.RAM);
  AddOptional(root, "OS", record.OS);
  AddList(root, "MACAddress", record.MACAddress);
  AddList(root, "CPU", record.CPU);
  AddList(root, "GPU", record.GPU);
  AddOptional(root, "ScreenRes", record.ScreenRes);
}

// Elements may come in any order. Unknown ones are ignored, missing ones leave the member's
// default, and of a repeated single value the last one wins.
SysInfoObj FromDocument(const pugi::xml_document& document) {
  const auto root = document.document_element();
  // A document without a root gives a null node with an empty name, which is refused here too.
  if (std::string_view(root.name()) != "SysInfoObj") {
    throw std::runtime_error(std::string("The document's root <") + root.name() + "> is not SysInfoObj.");
  }
  SysInfoObj record;
  for (auto element : root.children()) {
    if (element.type() != pugi::node_element) continue;
    const std::string_view name = element.name();
    // Lists are matched before the nil test. A nil single value is skipped, so a nil RAM stays
    // absent instead of becoming "".
    if (name == "CLRVersion")
      ReadList(element, record.CLRVersion);
    else if (name == "MACAddress")
      ReadList(element, record.MACAddress);
    else if (name == "CPU")
      ReadList(element, record.CPU);
    else if (name == "GPU")
      ReadList(element, record.GPU);
    else if (IsNil(element))
      continue;
    else if (name == "UTCOffset")
      record.UTCOffset = ReadDouble(element);
    else if (name == "CPUArchitecture")
      record.CPUArchitecture = ReadInteger<std::uint16_t>(element);
    else if (name == "OsWordLength")
      record.OsWordLength = ReadInteger<std::int32_t>(element);
    else if (name == "CoreCount")
      record.CoreCount = ReadInteger<std::int32_t>(element);
    else if (name == "ProcessorCount")
      record.ProcessorCount = ReadInteger<std::int32_t>(element);
    else if (name == "LidPresent")
      record.LidPresent = ReadFlag(element);
    else if (name == "HasBattery")
      record.HasBattery = ReadFlag(element);
    else if (name == "PartOfDomain")
      record.PartOfDomain = ReadFlag(element);
    else if (name == "ScreenCount")
      record.ScreenCount = ReadInteger<std::int32_t>(element);
    else if (name == "CurrentUICulture")
      record.CurrentUICulture = ReadInteger<std::int32_t>(element);
    else if (name == "CurrentCulture")
      record.CurrentCulture = ReadInteger<std::int32_t>(element);
    else if (name == "RAM")
      record.RAM = element.child_value();
    else if (name == "OS")
      record.OS = element.child_value();
    else if (name == "ScreenRes")
      record.ScreenRes = element.child_value();
  }
  return record;
}

std::string ToFileText(const SysInfoObj& record) {
  pugi::xml_document document;
  ToDocument(record, document);
  return Config::DocumentText(document);  // the house form of the library's record files
}

SysInfoObj FromFileText(std::string_view text) {
  pugi::xml_document document;
  // parse_ws_pcdata_single keeps blank text when it is an element's sole content, so a value of
  // one blank is not lost, while the indentation between elements is still dropped.
  const auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                                           pugi::encoding_auto);
  if (!parsed) {
    throw std::runtime_error(std::string("The file is not an XML document: ") + parsed.description() + " at offset " +
                             std::to_string(parsed.offset) + ".");
  }
  return FromDocument(document);
}

}  // namespace Quenwick::Tracker::SystemInfo::SysInfoXml
