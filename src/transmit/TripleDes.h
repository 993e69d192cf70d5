#ifndef QUENWICK_TRANSMIT_TRIPLE_DES_H
#define QUENWICK_TRANSMIT_TRIPLE_DES_H

#include <array>
#include <cstdint>

#include "transmit/Bytes.h"

namespace Quenwick::Tracker::Transmit {

// Two-key TripleDES in CBC mode with an all-zero IV and PKCS#7 filling: the
// cipher that protects the proxy password in memory.
class TripleDes {
 public:
  explicit TripleDes(const std::array<std::uint8_t, 16>& desKey) : key(desKey) {}
  // Both throw std::runtime_error on failure (a bad filling when decrypting).
  Bytes Encrypt(ByteView plain) const;
  Bytes Decrypt(ByteView cipher) const;

 private:
  std::array<std::uint8_t, 16> key;
};

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_TRIPLE_DES_H
