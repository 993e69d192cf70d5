/*
 * Formats a double with to_chars, then copies the text while replacing the decimal point and
 * exponent letter.
 */
#include "platform/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Quenwick::Platform {

std::string FormatGeneralNumber(double value, const std::string& decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // to_chars ignores the global locale, unlike printf.
  char text[64];
  // Fifteen digits hide binary rounding: 0.1 + 0.2 gives 0.3.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  if (error != std::errc()) return "0";
  std::string result;
  // With "," as separator, 1.5e+20 becomes 1,5E+20; a separator may be several bytes long.
  for (const char* p = text; p != end; ++p) {
    if (*p == '.') {
      result += decimalSeparator;
    } else if (*p == 'e') {
      result += 'E';
    } else {
      result += *p;
    }
  }
  return result;
}

}  // namespace Quenwick::Platform
