#ifndef QUENWICK_TRANSMIT_BASE64_H
#define QUENWICK_TRANSMIT_BASE64_H

#include <optional>
#include <string>
#include <string_view>

#include "transmit/Bytes.h"

namespace Quenwick::Tracker::Transmit {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(ByteView data);
// std::nullopt for anything but whole, padded groups of the standard alphabet.
std::optional<Bytes> Base64Decode(std::string_view text);

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_BASE64_H
