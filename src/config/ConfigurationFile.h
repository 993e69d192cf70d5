#ifndef QUENWICK_CONFIG_CONFIGURATION_FILE_H
#define QUENWICK_CONFIG_CONFIGURATION_FILE_H

#include <memory>
#include <string>

#include <pugixml.hpp>

// The record files' XML on disk (qwconfig.xml).
namespace Quenwick::Tracker::Config {

// Writes the document in the house form (see DocumentText), replacing the file
// atomically. A write refused for access rights discards App's loaded client
// state; every failure is a "SerializeObject" diagnostic line. False when the
// file was not written.
bool SerializeObject(const pugi::xml_document& document, const std::string& path) noexcept;
// The document of the file; nullptr (and a "DeserializeObject" line) when it is
// missing, unreadable or not well-formed XML. No DTD is processed and no
// external entity is ever resolved.
std::unique_ptr<pugi::xml_document> DeserializeObject(const std::string& path) noexcept;
// The exact file text: the utf-8 XML declaration, two blanks per level, CR LF
// between lines and none after the root's closing tag, empty elements as
// "<Name />", no byte-order mark.
std::string DocumentText(const pugi::xml_document& document);

}  // namespace Quenwick::Tracker::Config

#endif  // QUENWICK_CONFIG_CONFIGURATION_FILE_H
