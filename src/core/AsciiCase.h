#ifndef QUENWICK_CORE_ASCII_CASE_H
#define QUENWICK_CORE_ASCII_CASE_H

#include <algorithm>
#include <string_view>

// Header only: the window helper program uses it without the library.
namespace Quenwick::Tracker {

// The letter in lower case if it is an ASCII capital (as the "C" locale's
// tolower), without a call into the C library.
constexpr char ToAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters, byte by byte.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ToAsciiLower(x) == ToAsciiLower(y); });
}

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_ASCII_CASE_H
