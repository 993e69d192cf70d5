#include "Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>

#include "Text.h"
#include "posix/PrivateFiles.h"

namespace Quenwick::Server {
namespace {

// Adds the oldest error in OpenSSL's queue to the message, or nothing if the queue is empty. The
// queue belongs to the thread and outlives the call, so it is emptied here; otherwise a later
// failure would be reported with the leftovers of this one.
[[noreturn]] void Fail(const std::string& what) {
  const unsigned long code = ERR_get_error();
  std::string message = what;
  if (code != 0) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    message += ": ";
    message += text.data();
  }
  ERR_clear_error();
  throw CryptoError(message);
}

// Each OpenSSL type has its own free function, so unique_ptr needs a deleter for each.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

std::string Sha256(std::string_view bytes) {
  std::string digest(32, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
                 nullptr) != 1) {
    Fail("SHA-256");
  }
  return digest;
}

// The text has two characters for each random byte: 16 bytes give 32 characters.
std::string RandomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) Fail("random");
  return HexEncode(raw);
}

PublicKey PublicKey::FromModulusText(std::string_view base64Modulus) {
  const auto modulus = Base64Decode(base64Modulus);
  if (!modulus || modulus->empty()) throw CryptoError("public key is not Base64");
  std::unique_ptr<BIGNUM, BnFree> n(BN_bin2bn(Bytes(*modulus), static_cast<int>(modulus->size()), nullptr));
  std::unique_ptr<BIGNUM, BnFree> e(BN_new());
  if (!n || !e || BN_set_word(e.get(), RSA_F4) != 1) Fail("public key numbers");
  const int bits = BN_num_bits(n.get());
  // Below 1024 bits a key proves nothing; far above it a verification costs too
  // much for a request that anyone may send.
  if (bits < 1024 || bits > 4096 || !BN_is_odd(n.get()))
    throw CryptoError("public key modulus is not a usable RSA modulus");
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    Fail("public key parameters");
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    Fail("public key");
  }
  return PublicKey(PkeyPtr(raw));
}

// Throws only when the check cannot be set up. A wrong signature, a malformed one and an error
// during the check all return false.
bool PublicKey::Verify(std::string_view message, std::string_view signature) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) Fail("verify init");
  const int result = EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size());
  // A failed check can leave entries in the error queue, which the next Fail on this thread would
  // otherwise report as its own cause.
  ERR_clear_error();
  return result == 1;
}

int PublicKey::Bits() const { return EVP_PKEY_get_bits(key.get()); }

ServerKeyPair ServerKeyPair::Generate() {
  // With 1024 bits, BlockSize() is 128, and so is the length of each signature in bytes.
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  if (raw == nullptr) Fail("server key generation");
  return ServerKeyPair(PkeyPtr(raw));
}

ServerKeyPair ServerKeyPair::LoadOrCreate(const std::filesystem::path& dataFolder) {
  const std::string file = (dataFolder / "serverkey.pem").string();
  if (const auto pem = ReadPrivateFile(file)) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    EVP_PKEY* raw = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (raw == nullptr) Fail("reading " + file);
    return ServerKeyPair(PkeyPtr(raw));
  }
  ServerKeyPair pair = Generate();
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    Fail("encoding the server key");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // Owner-only from its first byte, under a temporary name, so that the key
  // is never readable by others and a crash never leaves half a key behind.
  WritePrivateFile(file, std::string(data, static_cast<std::size_t>(length)));
  return pair;
}

// A 1024-bit modulus has its top bit set, so its 128 bytes become 129 with the leading zero, and
// the Base64 text has 172 characters.
std::string ServerKeyPair::PublicModulusText() const {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &raw) != 1) Fail("server modulus");
  std::unique_ptr<BIGNUM, BnFree> n(raw);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n.get())), '\0');
  BN_bn2bin(n.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  // The two's-complement form: a leading zero byte keeps a set top bit positive.
  if (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0x80) != 0) bytes.insert(bytes.begin(), '\0');
  return Base64Encode(bytes);
}

std::string ServerKeyPair::Sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) Fail("sign init");
  std::size_t length = 0;
  // The first call, without a buffer, only asks for the greatest possible length. The second one
  // signs and sets the real length, to which the text is then cut.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, Bytes(message), message.size()) != 1) Fail("sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, Bytes(message),
                     message.size()) != 1) {
    Fail("sign");
  }
  signature.resize(length);
  return signature;
}

std::size_t ServerKeyPair::BlockSize() const { return static_cast<std::size_t>(EVP_PKEY_get_size(key.get())); }

// Undoes the RSA operation alone: no padding is checked or removed, so the caller gets the whole
// block and must interpret it. The input must be exactly one block, 128 bytes for a 1024-bit key,
// and as a number smaller than the modulus, or OpenSSL refuses it.
std::string ServerKeyPair::RawDecrypt(std::string_view block) const {
  if (block.size() != BlockSize()) throw CryptoError("cipher block has the wrong size");
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1) {
    Fail("decrypt init");
  }
  std::size_t length = BlockSize();
  std::string plain(length, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, Bytes(block),
                       block.size()) != 1) {
    Fail("cipher block does not decrypt");
  }
  plain.resize(length);
  // Raw output is the big-endian number; keep it at the full block width.
  if (plain.size() < BlockSize()) plain.insert(0, BlockSize() - plain.size(), '\0');
  return plain;
}

}  // namespace Quenwick::Server
