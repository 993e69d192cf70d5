/*
 * Builds JSON text for single values: one function quotes and escapes a string, the other tells
 * whether a text can stand unquoted as a number. The number check eats its own view from the
 * front, so the caller's text stays as it was.
 */
#include "Json.h"

#include <array>
#include <cstdio>

#include "Text.h"

namespace Quenwick::Server {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes one or more digits from the front of `text`; false when there are none.
bool TakeDigits(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  text.remove_prefix(count);
  return count > 0;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char c : ReplaceIllFormedUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would then compare as
        // negative and be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 8> escape{};
          std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape.data();
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

bool IsJsonNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  // A leading 0 takes only itself: "012" leaves "12", which fails the last check, while "0.5" goes
  // on to its fraction.
  if (!text.empty() && text.front() == '0') {
    text.remove_prefix(1);
  } else if (!TakeDigits(text)) {
    return false;
  }
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (!TakeDigits(text)) return false;
  }
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (!TakeDigits(text)) return false;
  }
  return text.empty();
}

}  // namespace Quenwick::Server
