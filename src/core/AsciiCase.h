#ifndef QUENWICK_CORE_ASCII_CASE_H
#define QUENWICK_CORE_ASCII_CASE_H

#include <algorithm>
#include <cctype>
#include <string_view>

// Header only: the window helper program uses it without the library.
namespace Quenwick::Tracker {

// Equal but for the case of ASCII letters (the "C" locale's), byte by byte.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_ASCII_CASE_H
