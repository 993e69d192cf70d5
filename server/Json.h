#ifndef QWSERVER_JSON_H
#define QWSERVER_JSON_H

#include <string>
#include <string_view>

// JSON text (RFC 8259) for the admin's --json output: whatever bytes a cell
// holds, what is printed is valid JSON and valid UTF-8.
namespace Quenwick::Server {

// A JSON string: quote and backslash escaped, every control character below
// 0x20 escaped (\n, \r, \t, else \u00XX), each ill-formed UTF-8 part as U+FFFD.
std::string JsonQuote(std::string_view text);

// Whether `text` is, as it stands, a number by JSON's grammar: an optional
// minus, 0 or digits not led by 0, an optional fraction with digits, an
// optional exponent with digits. No blanks, no '+' in front, no NaN.
bool IsJsonNumber(std::string_view text);

}  // namespace Quenwick::Server

#endif  // QWSERVER_JSON_H
