#ifndef QUENWICK_PLATFORM_BASE64_FORM_H
#define QUENWICK_PLATFORM_BASE64_FORM_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace Quenwick::Platform {

// The form every Base64Decode accepts, whichever library decodes: whole groups
// of four of the standard alphabet, "=" only as the last one or two
// characters. The number of "=" when the text has that form. (The libraries'
// own decoders are laxer: they skip blanks and line breaks, or take "="
// anywhere.)
inline std::optional<std::size_t> StrictBase64Padding(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return std::nullopt;
  }
  return padding;
}

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_BASE64_FORM_H
