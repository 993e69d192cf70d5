#include "capi/Utf16.h"

#include <algorithm>

#include "core/Utf16.h"

namespace Quenwick::Tracker::CApi {

std::string FromUtf16(std::u16string_view text) { return Tracker::Utf16ToUtf8(text); }

std::optional<std::string> FromUtf16(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  return FromUtf16(std::u16string_view(text));
}

std::u16string ToUtf16(std::string_view text) { return Tracker::Utf8ToUtf16(text); }

void WriteToBuffer(std::string_view text, std::uint8_t* buffer, std::size_t bufferBytes) {
  if (buffer == nullptr || bufferBytes < 2) return;
  const std::u16string units = ToUtf16(text);
  // One unit is kept back for the terminator, and an odd last byte is never used: 7 bytes hold 3
  // units, so at most 2 units of text.
  std::size_t count = std::min(units.size(), bufferBytes / 2 - 1);
  const auto isHighSurrogate = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  if (count > 0 && count < units.size() && isHighSurrogate(units[count - 1])) --count;  // keep pairs whole
  for (std::size_t i = 0; i < count; ++i) {
    buffer[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  buffer[2 * count] = 0;
  buffer[2 * count + 1] = 0;
}

}  // namespace Quenwick::Tracker::CApi
