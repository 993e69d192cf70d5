#ifndef QUENWICK_TRANSMIT_RSA_KEY_TEXTS_H
#define QUENWICK_TRANSMIT_RSA_KEY_TEXTS_H

#include <string>
#include <string_view>

#include "transmit/Bytes.h"
#include "transmit/OpenSslHandles.h"

namespace Quenwick::Tracker::Transmit {

// Every RSA number travels and rests as a key text: Base64 of its big-endian
// bytes. Written in minimal two's-complement form (a leading zero byte when
// the top bit is set); read as unsigned, so any leading zero bytes are harmless.
// The public exponent is always 65537 and never stored.
inline constexpr unsigned long kPublicExponent = 65537;

// The seven texts of the client's private key.
struct PrivateKeyTexts {
  std::string modulus;   // n
  std::string exponent;  // d
  std::string p;
  std::string q;
  std::string dP;    // d mod (p - 1)
  std::string dQ;    // d mod (q - 1)
  std::string qInv;  // q^-1 mod p
};

std::string KeyTextOf(const BIGNUM& number);
// Throws std::runtime_error for a text that is not Base64 or holds no bytes.
BignumPtr NumberOfKeyText(std::string_view text);

// A public key from a modulus text and the exponent 65537.
PkeyPtr PublicKeyFromText(std::string_view modulus);
// The private key in CRT form from its seven texts.
PkeyPtr PrivateKeyFromTexts(const PrivateKeyTexts& key);

// A fresh RSA key pair (exponent 65537) of `bits` bits, as its texts.
PrivateKeyTexts GenerateKeyTexts(int bits);

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_RSA_KEY_TEXTS_H
