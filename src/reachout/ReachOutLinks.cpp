#include "reachout/ReachOutLinks.h"

#include <string_view>

#include "core/AsciiCase.h"

namespace Quenwick::Tracker {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string PageAddress(const std::string& url) {
  if (url.rfind("http", 0) == 0) return url;
  return "http://" + url;
}

bool IsBrowserLink(const std::string& href) {
  std::string_view rest;
  if (StartsWithIgnoringCase(href, "http://")) {
    rest = std::string_view(href).substr(7);
  } else if (StartsWithIgnoringCase(href, "https://")) {
    rest = std::string_view(href).substr(8);
  } else {
    return false;
  }
  // An absolute address names a host; blanks or control characters make it no
  // address a browser should be handed.
  const auto hostEnd = rest.find_first_of("/?#");
  if (rest.substr(0, hostEnd).empty()) return false;
  return std::none_of(rest.begin(), rest.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace Quenwick::Tracker
