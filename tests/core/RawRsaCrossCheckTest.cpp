// The raw RSA public operation of the Windows build (libgcrypt, see
// src/platform/gcrypt/RawRsaGcrypt.h) against OpenSSL's, which the Linux
// build uses: the same answer for random blocks below fresh moduli, and the
// same refusals.
#include <gtest/gtest.h>

#include "platform/Crypto.h"
#include "platform/gcrypt/RawRsaGcrypt.h"

namespace Quenwick::Platform {
namespace {

TEST(RawRsaCrossCheck, LibgcryptAndOpenSslAgree) {
  for (const int bits : {512, 1024, 2048}) {
    SCOPED_TRACE(bits);
    const Crypto::RsaPrivateKeyParts key = Crypto::GenerateRsaKey(bits);
    for (int round = 0; round < 8; ++round) {
      Bytes block(key.n.size());
      Crypto::RandomBytes(block);
      block[0] = static_cast<std::uint8_t>(round == 0 ? 0 : block[0] % key.n[0]);  // below the modulus
      if (round == 1) std::fill(block.begin(), block.end() - 1, 0);                // a tiny number
      EXPECT_EQ(Gcrypt::RawRsaPublic(key.n, block), Crypto::RawRsaPublic(key.n, block));
    }
    EXPECT_THROW(Gcrypt::RawRsaPublic(key.n, key.n), std::exception);
    EXPECT_THROW(Crypto::RawRsaPublic(key.n, key.n), std::exception);
  }
}

}  // namespace
}  // namespace Quenwick::Platform
