#ifndef QUENWICK_SYSINFO_SYS_INFO_XML_H
#define QUENWICK_SYSINFO_SYS_INFO_XML_H

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "sysinfo/SysInfoObj.h"

namespace Quenwick::Tracker::SystemInfo::SysInfoXml {

// The record as an XML document: the declaration, the root SysInfoObj with the
// xsi and xsd namespaces, one element per member in declared order.
void ToDocument(const SysInfoObj& record, pugi::xml_document& document);
// A record from a document. Elements may come in any order, unknown ones are
// ignored and a member without an element keeps its new-record value. Throws
// std::runtime_error for another root or a malformed value.
SysInfoObj FromDocument(const pugi::xml_document& document);

// The file's exact text: UTF-8 without a byte-order mark, two blanks of
// indentation per level, CR LF line ends, empty elements as <Name />, and no
// line end after the closing root tag.
std::string ToFileText(const SysInfoObj& record);
// Parses a file's text; throws std::runtime_error when it is not a record.
SysInfoObj FromFileText(std::string_view text);

// The shortest text that reads back to the same value ("0", "5.5", "-4").
std::string FormatDouble(double value);

}  // namespace Quenwick::Tracker::SystemInfo::SysInfoXml

#endif  // QUENWICK_SYSINFO_SYS_INFO_XML_H
