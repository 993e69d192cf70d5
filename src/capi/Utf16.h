#ifndef QUENWICK_CAPI_UTF16_H
#define QUENWICK_CAPI_UTF16_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quenwick::Tracker::CApi {

// A NUL-terminated UTF-16 text as UTF-8; std::nullopt for a null pointer. A lone
// surrogate becomes U+FFFD.
std::optional<std::string> FromUtf16(const char16_t* text);
std::string FromUtf16(std::u16string_view text);
// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string ToUtf16(std::string_view text);

// Writes `text` into a caller's byte buffer of `bufferBytes` bytes: UTF-16LE
// code units from byte 0 and one NUL code unit. A text that does not fit is cut
// (never inside a surrogate pair); bytes behind the terminator are not touched.
void WriteToBuffer(std::string_view text, std::uint8_t* buffer, std::size_t bufferBytes);

}  // namespace Quenwick::Tracker::CApi

#endif  // QUENWICK_CAPI_UTF16_H
