#ifndef QUENWICK_PLATFORM_NUMBER_FORMAT_H
#define QUENWICK_PLATFORM_NUMBER_FORMAT_H

#include <string>

namespace Quenwick::Platform {

// The decimal separator of the user's culture, read from the process's locale
// settings (LC_ALL, LC_NUMERIC, LANG) without touching the process's global
// locale; "." when the culture is unknown or not installed.
std::string CultureDecimalSeparator();

// The general numeric format: at most 15 significant digits, no trailing
// zeros, the exponent form ("1.5E+20", "1E-05") for magnitudes from 1E+15 up
// and below 1E-04; "NaN", "Infinity" and "-Infinity" for the special values.
std::string FormatGeneralNumber(double value, const std::string& decimalSeparator);

// Both together: the value as the user's culture writes it.
inline std::string FormatGeneralNumber(double value) { return FormatGeneralNumber(value, CultureDecimalSeparator()); }

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_NUMBER_FORMAT_H
