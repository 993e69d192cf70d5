/*
 * Encrypts and decrypts byte strings with TripleDES through OpenSSL; both methods share Run, which
 * makes a new context per call, so no chaining state carries over.
 */
#include "transmit/TripleDes.h"

#include "transmit/OpenSslHandles.h"

namespace Quenwick::Tracker::Transmit {
namespace {

Bytes Run(const std::array<std::uint8_t, 16>& key, ByteView input, bool encrypt) {
  const std::array<std::uint8_t, 8> iv{};  // all zero
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // des-ede-cbc: two-key TripleDES (K1, K2, K1) with PKCS#7 filling by default.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    ThrowOpenSslError("cannot start TripleDES");
  // Room for the filling, which adds 1 to 8 bytes when encrypting: 8 bytes in give 16 out.
  Bytes output(input.size() + 8);
  int produced = 0;
  if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input.data(), static_cast<int>(input.size())) != 1)
    ThrowOpenSslError("TripleDES failed");
  int finished = 0;
  // Writes the last block behind what the update produced; decrypting checks the filling here.
  if (EVP_CipherFinal_ex(ctx.get(), output.data() + produced, &finished) != 1)
    ThrowOpenSslError(encrypt ? "TripleDES failed" : "TripleDES: bad padding");
  output.resize(static_cast<std::size_t>(produced + finished));
  return output;
}

}  // namespace

Bytes TripleDes::Encrypt(ByteView plain) const { return Run(key, plain, true); }

Bytes TripleDes::Decrypt(ByteView cipher) const { return Run(key, cipher, false); }

}  // namespace Quenwick::Tracker::Transmit
