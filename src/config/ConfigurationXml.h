#ifndef QUENWICK_CONFIG_CONFIGURATION_XML_H
#define QUENWICK_CONFIG_CONFIGURATION_XML_H

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/ConfigurationObj.h"

namespace Quenwick::Tracker::Config {

// A qwconfig.xml that cannot be read as a client state; what() names the
// element and never holds a secret.
class ConfigurationFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document of qwconfig.xml: members in file order, SDKVersion computed,
// absent strings left out, the private-key members and the proxy password
// protected at rest. Throws when a secret cannot be protected.
std::unique_ptr<pugi::xml_document> ConfigurationDocument(const ConfigurationValues& values);

// The record of a qwconfig.xml document: any order, unknown elements ignored,
// missing members at their defaults, every value through the invariants; a
// value that does not unprotect is taken as plain. One malformed value throws
// ConfigurationFormatError for the whole document.
std::shared_ptr<ConfigurationObj> ConfigurationFromDocument(const pugi::xml_document& document);

// Date-times: the local wall-clock time of the instant with up to seven
// fraction digits and its offset (2013-06-01T16:05:09.1234567+02:00); never set
// is 0001-01-01T00:00:00.
std::string FormatDateTime(const DateTime& value);
// With an offset or "Z": that instant; without: a local wall-clock time.
// Throws ConfigurationFormatError for anything else.
DateTime ParseDateTime(std::string_view text);

}  // namespace Quenwick::Tracker::Config

#endif  // QUENWICK_CONFIG_CONFIGURATION_XML_H
