#ifndef QUENWICK_CORE_RSA_KEY_TEXTS_H
#define QUENWICK_CORE_RSA_KEY_TEXTS_H

#include <string>
#include <string_view>

#include "core/Bytes.h"
#include "platform/Crypto.h"

namespace Quenwick::Tracker {

// Every RSA number travels and rests as a key text: Base64 of its big-endian
// bytes. Written in minimal two's-complement form (a leading zero byte when
// the top bit is set); read as unsigned, so any leading zero bytes are harmless.
// The public exponent is always 65537 and never stored.
inline constexpr unsigned long kPublicExponent = Platform::Crypto::kRsaPublicExponent;

// The seven texts of the client's private key.
struct PrivateKeyTexts {
  std::string modulus;   // n
  std::string exponent;  // d
  std::string p;
  std::string q;
  std::string dP;    // d mod (p - 1)
  std::string dQ;    // d mod (q - 1)
  std::string qInv;  // q^-1 mod p

  bool operator==(const PrivateKeyTexts&) const = default;
};

// The key text of an unsigned big-endian number.
std::string KeyTextOf(ByteView number);
// The number's bytes; throws std::runtime_error for a text that is not Base64
// or holds no bytes.
Bytes NumberOfKeyText(std::string_view text);

// The numbers of the seven texts.
Platform::Crypto::RsaPrivateKeyParts KeyPartsOf(const PrivateKeyTexts& key);

// A fresh RSA key pair (exponent 65537) of `bits` bits, as its texts.
PrivateKeyTexts GenerateKeyTexts(int bits);

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_RSA_KEY_TEXTS_H
