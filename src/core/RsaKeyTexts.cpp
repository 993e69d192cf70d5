#include "core/RsaKeyTexts.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Base64.h"

namespace Quenwick::Tracker {

std::string KeyTextOf(ByteView number) {
  const auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  Bytes minimal(first, number.end());
  // A sign byte when the top bit is set, and a single zero byte for zero.
  if (minimal.empty() || (minimal.front() & 0x80) != 0) minimal.insert(minimal.begin(), 0);
  return Platform::Base64Encode(minimal);
}

Bytes NumberOfKeyText(std::string_view text) {
  auto bytes = Platform::Base64Decode(text);
  if (!bytes) throw std::runtime_error("a key text is not Base64");
  if (bytes->empty()) throw std::runtime_error("a key text is empty");
  return std::move(*bytes);
}

Platform::Crypto::RsaPrivateKeyParts KeyPartsOf(const PrivateKeyTexts& key) {
  return {NumberOfKeyText(key.modulus), NumberOfKeyText(key.exponent), NumberOfKeyText(key.p),   NumberOfKeyText(key.q),
          NumberOfKeyText(key.dP),      NumberOfKeyText(key.dQ),       NumberOfKeyText(key.qInv)};
}

PrivateKeyTexts GenerateKeyTexts(int bits) {
  const auto parts = Platform::Crypto::GenerateRsaKey(bits);
  return {KeyTextOf(parts.n),  KeyTextOf(parts.d),  KeyTextOf(parts.p),   KeyTextOf(parts.q),
          KeyTextOf(parts.dP), KeyTextOf(parts.dQ), KeyTextOf(parts.qInv)};
}

}  // namespace Quenwick::Tracker
