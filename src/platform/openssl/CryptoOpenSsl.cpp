// The cryptographic primitives over OpenSSL 3 (EVP, OSSL_PARAM and BIGNUM only).
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <limits>
#include <stdexcept>

#include "platform/Crypto.h"
#include "platform/openssl/OpenSslHandles.h"

namespace Quenwick::Platform {

namespace OpenSsl {

void ThrowOpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) throw std::runtime_error(what);
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  throw std::runtime_error(what + ": " + reason);
}

}  // namespace OpenSsl

namespace Crypto {
namespace {

using namespace OpenSsl;

int IntLength(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("data too long");
  return static_cast<int>(size);
}

Bytes Digest(ByteView data, const EVP_MD* md, std::size_t size, const char* what) {
  Bytes digest(size);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, md, nullptr) != 1 || length != size)
    ThrowOpenSslError(what);
  return digest;
}

BignumPtr Number(ByteView bytes) {
  if (bytes.empty()) throw std::runtime_error("a key number holds no bytes");
  BignumPtr number(BN_bin2bn(bytes.data(), IntLength(bytes.size()), nullptr));
  if (!number) ThrowOpenSslError("cannot read a key number");
  return number;
}

BignumPtr PublicExponent() {
  BignumPtr e(BN_new());
  if (!e || BN_set_word(e.get(), kRsaPublicExponent) != 1) ThrowOpenSslError("cannot make the public exponent");
  return e;
}

void Push(OSSL_PARAM_BLD* builder, const char* name, const BIGNUM* number) {
  if (OSSL_PARAM_BLD_push_BN(builder, name, number) != 1) ThrowOpenSslError("cannot pass a key number");
}

PkeyPtr KeyFromParams(OSSL_PARAM_BLD* builder, int selection) {
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder));
  if (!params) ThrowOpenSslError("cannot build the key parameters");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    ThrowOpenSslError("cannot build the RSA key");
  return PkeyPtr(key);
}

PkeyPtr PublicKey(ByteView modulus) {
  const BignumPtr n = Number(modulus);
  const BignumPtr e = PublicExponent();
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) ThrowOpenSslError("cannot start the key parameters");
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  Push(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  return KeyFromParams(builder.get(), EVP_PKEY_PUBLIC_KEY);
}

Bytes NumberBytes(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) ThrowOpenSslError(std::string("cannot export ") + name);
  const BignumPtr number(raw);
  Bytes bytes(static_cast<std::size_t>(std::max(1, BN_num_bytes(number.get()))));
  if (BN_bn2binpad(number.get(), bytes.data(), IntLength(bytes.size())) < 0)
    ThrowOpenSslError("cannot export a key number");
  return bytes;
}

}  // namespace

Bytes Sha256(ByteView data) { return Digest(data, EVP_sha256(), 32, "SHA-256 failed"); }

Bytes Md5(ByteView data) { return Digest(data, EVP_md5(), 16, "MD5 failed"); }

void RandomBytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), IntLength(out.size())) != 1) ThrowOpenSslError("no random bytes");
}

RsaPrivateKeyParts GenerateRsaKey(int bits) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  const BignumPtr e = PublicExponent();
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1)
    ThrowOpenSslError("cannot set up the key generation");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) ThrowOpenSslError("cannot generate the key pair");
  const PkeyPtr key(raw);
  return RsaPrivateKeyParts{
      NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_N),           NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_D),
      NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),     NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2),
      NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1),   NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2),
      NumberBytes(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

struct RsaSigningKey::Key {
  PkeyPtr pkey;
};

RsaSigningKey::RsaSigningKey(const RsaPrivateKeyParts& parts) : key(std::make_unique<Key>()) {
  const BignumPtr n = Number(parts.n);
  const BignumPtr e = PublicExponent();
  const BignumPtr d = Number(parts.d);
  const BignumPtr p = Number(parts.p);
  const BignumPtr q = Number(parts.q);
  const BignumPtr dP = Number(parts.dP);
  const BignumPtr dQ = Number(parts.dQ);
  const BignumPtr qInv = Number(parts.qInv);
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
  key->pkey = KeyFromParams(builder.get(), EVP_PKEY_KEYPAIR);
}

RsaSigningKey::~RsaSigningKey() = default;

Bytes RsaSigningKey::SignSha256(ByteView data) const {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // RSA keys sign with PKCS#1 v1.5 padding unless told otherwise.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->pkey.get()) != 1)
    ThrowOpenSslError("cannot set up the signature");
  std::size_t length = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
    ThrowOpenSslError("cannot size the signature");
  Bytes signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
    ThrowOpenSslError("signing failed");
  signature.resize(length);
  return signature;
}

bool VerifySha256(ByteView modulus, ByteView signature, ByteView data) {
  const PkeyPtr key = PublicKey(modulus);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    ThrowOpenSslError("cannot set up the verification");
  const int verdict = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
  // Anything but 1 is a signature that does not match this text and key (a
  // wrong length included), which is an answer, not a failure.
  ERR_clear_error();
  return verdict == 1;
}

Bytes RawRsaPublic(ByteView modulus, ByteView block) {
  const PkeyPtr key = PublicKey(modulus);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
    ThrowOpenSslError("cannot set up raw RSA");
  std::size_t length = 0;
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, block.data(), block.size()) != 1)
    ThrowOpenSslError("cannot size the RSA result");
  Bytes cipher(length);
  if (EVP_PKEY_encrypt(ctx.get(), cipher.data(), &length, block.data(), block.size()) != 1)
    ThrowOpenSslError("raw RSA failed");
  cipher.resize(length);
  // The result is the modulus' size already; fill on the left should the
  // number come out shorter.
  if (cipher.size() < block.size()) cipher.insert(cipher.begin(), block.size() - cipher.size(), 0);
  return cipher;
}

namespace {

Bytes RunTripleDes(const std::array<std::uint8_t, 16>& key, ByteView input, bool encrypt) {
  const std::array<std::uint8_t, 8> iv{};  // all zero
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // des-ede-cbc: two-key TripleDES (K1, K2, K1) with PKCS#7 filling by default.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    ThrowOpenSslError("cannot start TripleDES");
  Bytes output(input.size() + 8);
  int produced = 0;
  if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input.data(), IntLength(input.size())) != 1)
    ThrowOpenSslError("TripleDES failed");
  int finished = 0;
  if (EVP_CipherFinal_ex(ctx.get(), output.data() + produced, &finished) != 1)
    ThrowOpenSslError(encrypt ? "TripleDES failed" : "TripleDES: bad padding");
  output.resize(static_cast<std::size_t>(produced + finished));
  return output;
}

}  // namespace

Bytes TripleDes::Encrypt(ByteView plain) const { return RunTripleDes(key, plain, true); }

Bytes TripleDes::Decrypt(ByteView cipher) const { return RunTripleDes(key, cipher, false); }

}  // namespace Crypto
}  // namespace Quenwick::Platform
