#ifndef QUENWICK_PLATFORM_BASE64_H
#define QUENWICK_PLATFORM_BASE64_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace Quenwick::Platform {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(ByteView data);
// std::nullopt for anything but whole, padded groups of the standard alphabet.
std::optional<Bytes> Base64Decode(std::string_view text);

}  // namespace Quenwick::Platform

#endif  // QUENWICK_PLATFORM_BASE64_H
