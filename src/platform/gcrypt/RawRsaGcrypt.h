#ifndef QUENWICK_PLATFORM_GCRYPT_RAW_RSA_GCRYPT_H
#define QUENWICK_PLATFORM_GCRYPT_RAW_RSA_GCRYPT_H

#include "platform/Bytes.h"

// The raw RSA public operation over libgcrypt's big numbers, for platforms
// whose own cryptography does not offer it everywhere the library runs (Wine's
// CNG has no BCRYPT_PAD_NONE). It holds no secret, so it needs no constant
// time. A file of its own, so that the tests can check it against OpenSSL on
// Linux too.
namespace Quenwick::Platform::Gcrypt {

// block^65537 mod modulus, as many bytes as the modulus (its leading zero
// bytes not counted). Throws std::runtime_error when the block is not as long
// as the modulus or not below it, or the modulus is no odd number above 1.
Bytes RawRsaPublic(ByteView modulus, ByteView block);

}  // namespace Quenwick::Platform::Gcrypt

#endif  // QUENWICK_PLATFORM_GCRYPT_RAW_RSA_GCRYPT_H
