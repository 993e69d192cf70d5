#ifndef QUENWICK_PLATFORM_CRYPTO_H
#define QUENWICK_PLATFORM_CRYPTO_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/Bytes.h"

// The cryptographic primitives of the library, from the platform's own
// cryptography library. Every function throws std::runtime_error when the
// library fails; no message ever holds key material. Any thread may call them.
namespace Quenwick::Platform::Crypto {

Bytes Sha256(ByteView data);
Bytes Md5(ByteView data);

// Fills `out` from the platform's cryptographic random source.
void RandomBytes(std::span<std::uint8_t> out);

// RSA numbers travel as unsigned big-endian byte strings; leading zero bytes
// are allowed on input and never produced on output (zero is one zero byte).
// The public exponent is always 65537.
inline constexpr std::uint32_t kRsaPublicExponent = 65537;

struct RsaPrivateKeyParts {
  Bytes n;  // modulus
  Bytes d;  // private exponent
  Bytes p;
  Bytes q;
  Bytes dP;    // d mod (p - 1)
  Bytes dQ;    // d mod (q - 1)
  Bytes qInv;  // q^-1 mod p
};

// A fresh key pair of `bits` bits.
RsaPrivateKeyParts GenerateRsaKey(int bits);

// A private key made ready for signing once (building it costs about three
// signatures); it may sign on several threads at once.
class RsaSigningKey {
 public:
  explicit RsaSigningKey(const RsaPrivateKeyParts& parts);
  ~RsaSigningKey();
  RsaSigningKey(const RsaSigningKey&) = delete;
  RsaSigningKey& operator=(const RsaSigningKey&) = delete;

  // RSASSA-PKCS1-v1_5 with SHA-256 over `data`; as long as the modulus.
  Bytes SignSha256(ByteView data) const;

 private:
  struct Key;
  std::unique_ptr<Key> key;
};

// True when `signature` is RSASSA-PKCS1-v1_5 SHA-256 over `data` under the
// public key (modulus, 65537). A signature that does not match, whatever its
// length, is false; a modulus that is no RSA key throws.
bool VerifySha256(ByteView modulus, ByteView signature, ByteView data);

// The raw public-key operation without padding: block^65537 mod n, as many
// bytes as the modulus. The block must be as long as the modulus and below it.
Bytes RawRsaPublic(ByteView modulus, ByteView block);

// Two-key TripleDES (K1, K2, K1) in CBC mode with an all-zero IV and PKCS#7
// filling. Decrypt throws for a cipher text that is not whole blocks or whose
// filling is bad.
class TripleDes {
 public:
  explicit TripleDes(const std::array<std::uint8_t, 16>& desKey) : key(desKey) {}
  Bytes Encrypt(ByteView plain) const;
  Bytes Decrypt(ByteView cipher) const;

 private:
  std::array<std::uint8_t, 16> key;
};

}  // namespace Quenwick::Platform::Crypto

#endif  // QUENWICK_PLATFORM_CRYPTO_H
