#ifndef QUENWICK_CORE_UTF16_H
#define QUENWICK_CORE_UTF16_H

#include <string>
#include <string_view>

#include "core/Bytes.h"

namespace Quenwick::Tracker {

// The library's one UTF-8 / UTF-16 converter. Broken input is never dropped or
// read past: each maximal ill-formed part of UTF-8 (the Unicode standard's
// recommended practice) and each lone surrogate becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The same as little-endian bytes; an odd last byte becomes U+FFFD.
Bytes Utf8ToUtf16Le(std::string_view text);
std::string Utf16LeToUtf8(ByteView bytes);

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_UTF16_H
