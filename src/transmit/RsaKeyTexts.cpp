/*
 * Converts RSA numbers between OpenSSL's BIGNUM and Base64 texts, and builds or generates whole
 * keys from them. Reading runs from a text through NumberOfKeyText into a parameter builder, which
 * KeyFromParams turns into a key. Generating runs the other way, through NumberText and KeyTextOf.
 * Failing OpenSSL calls end in ThrowOpenSslError, which reads the error queue OpenSSL keeps for
 * the calling thread.
 */
#include "transmit/RsaKeyTexts.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "transmit/Base64.h"

namespace Quenwick::Tracker::Transmit {
namespace {

BignumPtr PublicExponent() {
  BignumPtr e(BN_new());
  if (!e || BN_set_word(e.get(), kPublicExponent) != 1) ThrowOpenSslError("cannot make the public exponent");
  return e;
}

// The builder stores only the pointer, so the number must stay alive until KeyFromParams has
// called OSSL_PARAM_BLD_to_param. The callers keep their numbers in locals for that reason.
void Push(OSSL_PARAM_BLD* builder, const char* name, const BIGNUM* number) {
  if (OSSL_PARAM_BLD_push_BN(builder, name, number) != 1) ThrowOpenSslError("cannot pass a key number");
}

PkeyPtr KeyFromParams(OSSL_PARAM_BLD* builder, int selection) {
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder));
  if (!params) ThrowOpenSslError("cannot build the key parameters");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  // Must start as null: EVP_PKEY_fromdata then allocates the key, and the returned PkeyPtr takes
  // it over.
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    ThrowOpenSslError("cannot build the RSA key");
  return PkeyPtr(key);
}

std::string NumberText(const EVP_PKEY* key, const char* name) {
  // With a null pointer here OpenSSL allocates the number itself and leaves freeing it to the
  // caller, so it goes into a BignumPtr before KeyTextOf can throw.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) ThrowOpenSslError(std::string("cannot export ") + name);
  const BignumPtr number(raw);
  return KeyTextOf(*number);
}

}  // namespace

void ThrowOpenSslError(const std::string& what) {
  // Takes the oldest queued error, then empties the queue, so that a later failure on this thread
  // does not report a leftover of this one. A code of 0 means nothing was queued, and the message
  // is then the caller's text alone.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) throw std::runtime_error(what);
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  throw std::runtime_error(what + ": " + reason);
}

// The number is written big-endian and padded with zeros in front. 65537 has 17 bits, so 17 / 8 +
// 1 = 3 bytes, 01 00 01; 255 has 8 bits and gets 2 bytes, 00 FF.
std::string KeyTextOf(const BIGNUM& number) {
  if (BN_is_negative(&number)) throw std::invalid_argument("key numbers are never negative");
  // One byte more than the bits fill exactly: the sign byte when the top bit is
  // set, and a single zero byte for the number zero.
  const int length = BN_num_bits(&number) / 8 + 1;
  Bytes bytes(static_cast<std::size_t>(length));
  if (BN_bn2binpad(&number, bytes.data(), length) != length) ThrowOpenSslError("cannot export a key number");
  return Base64Encode(bytes);
}

BignumPtr NumberOfKeyText(std::string_view text) {
  const auto bytes = Base64Decode(text);
  if (!bytes) throw std::runtime_error("a key text is not Base64");
  if (bytes->empty()) throw std::runtime_error("a key text is empty");
  // BN_bin2bn reads the bytes as unsigned big-endian, so 00 FF comes back as 255 and the sign byte
  // of KeyTextOf disappears again.
  BignumPtr number(BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), nullptr));
  if (!number) ThrowOpenSslError("cannot read a key text");
  return number;
}

PkeyPtr PublicKeyFromText(std::string_view modulus) {
  const BignumPtr n = NumberOfKeyText(modulus);
  const BignumPtr e = PublicExponent();
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) ThrowOpenSslError("cannot start the key parameters");
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  return KeyFromParams(builder.get(), EVP_PKEY_PUBLIC_KEY);
}

PkeyPtr PrivateKeyFromTexts(const PrivateKeyTexts& key) {
  const BignumPtr n = NumberOfKeyText(key.modulus);
  const BignumPtr e = PublicExponent();
  const BignumPtr d = NumberOfKeyText(key.exponent);
  const BignumPtr p = NumberOfKeyText(key.p);
  const BignumPtr q = NumberOfKeyText(key.q);
  const BignumPtr dP = NumberOfKeyText(key.dP);
  const BignumPtr dQ = NumberOfKeyText(key.dQ);
  const BignumPtr qInv = NumberOfKeyText(key.qInv);
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) ThrowOpenSslError("cannot start the key parameters");
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dP.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dQ.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qInv.get());
  return KeyFromParams(builder.get(), EVP_PKEY_KEYPAIR);
}

PrivateKeyTexts GenerateKeyTexts(int bits) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  const BignumPtr e = PublicExponent();
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1)
    ThrowOpenSslError("cannot set up the key generation");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) ThrowOpenSslError("cannot generate the key pair");
  // Owned before the first export, so a throw from NumberText still frees the key. The public
  // exponent is not exported, because both key readers supply it through PublicExponent.
  const PkeyPtr key(raw);
  PrivateKeyTexts texts;
  texts.modulus = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_N);
  texts.exponent = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_D);
  texts.p = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
  texts.q = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
  texts.dP = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1);
  texts.dQ = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2);
  texts.qInv = NumberText(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  return texts;
}

}  // namespace Quenwick::Tracker::Transmit
