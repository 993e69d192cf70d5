#include "FormDecoding.h"

#include "Text.h"

namespace Quenwick::Server {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw Refusal(400, "bad percent escape in form data");
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  if (!IsValidUtf8(out)) throw Refusal(400, "form value is not UTF-8");
  // PostgreSQL cannot hold a NUL byte and would cut the text there.
  if (out.find('\0') != std::string::npos) throw Refusal(400, "form value holds a NUL byte");
  return out;
}

}  // namespace

std::map<std::string, std::string> DecodeForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  if (body.empty()) return fields;
  for (const std::string& pair : Split(body, "&")) {
    const auto equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) throw Refusal(400, "form pair without a name and '='");
    std::string name = Unescape(std::string_view(pair).substr(0, equals));
    std::string value = Unescape(std::string_view(pair).substr(equals + 1));
    // Names are compared decoded, so "a" and "%61" count as the same field.
    if (!fields.emplace(std::move(name), std::move(value)).second) throw Refusal(400, "form field given twice");
  }
  return fields;
}

}  // namespace Quenwick::Server
