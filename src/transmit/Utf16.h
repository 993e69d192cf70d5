#ifndef QUENWICK_TRANSMIT_UTF16_H
#define QUENWICK_TRANSMIT_UTF16_H

#include <string>
#include <string_view>

#include "transmit/Bytes.h"

namespace Quenwick::Tracker::Transmit {

// UTF-8 text to UTF-16LE bytes; an invalid sequence becomes U+FFFD.
Bytes Utf8ToUtf16Le(std::string_view text);
// UTF-16LE bytes to UTF-8 text; a lone surrogate or odd last byte becomes U+FFFD.
std::string Utf16LeToUtf8(ByteView bytes);

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_UTF16_H
