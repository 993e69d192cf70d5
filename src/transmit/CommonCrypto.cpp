/*
 * Hashes with SHA-256, signs and verifies with RSA, and encrypts text under a public key, all
 * through OpenSSL. A signature fetches the private key texts from the loaded client state, turns
 * them into an OpenSSL key that is cached across calls, and leaves as Base64. The internal helpers
 * report trouble by throwing; the noexcept entry points turn that into a diagnostic line and a
 * fallback value.
 */
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <mutex>
#include <stdexcept>

#include "api/AppState.h"
#include "config/ConfigurationObj.h"
#include "log/FileHandler.h"
#include "transmit/Base64.h"
#include "transmit/Common.h"
#include "transmit/OpenSslHandles.h"
#include "transmit/PKCSPad.h"

namespace Quenwick::Tracker::Transmit {
namespace {

// 1024 bits make a 128-byte block, whose Base64 text is 4 * 43 = 172 characters. A 100-byte piece
// leaves 28 bytes of the block for padding, so the two constants have to change together.
constexpr int kServerKeyBits = 1024;
constexpr std::size_t kPieceSize = 100;

Bytes Sha256(ByteView data) {
  Bytes digest(32);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    ThrowOpenSslError("SHA-256 failed");
  return digest;
}

// Throws unless a state is loaded and all seven key members are present and non-empty. The check
// comes first because the members are dereferenced unconditionally afterwards. The result holds
// copies, so it stays usable once Read has returned.
PrivateKeyTexts ClientKey() {
  const auto config = AppState::Get().ConfigObj();
  if (!config) throw std::runtime_error("no client state is loaded");
  return config->Read([](const Config::ConfigurationValues& v) {
    const std::optional<std::string>* members[] = {&v.PRKModulus, &v.PRKExponent, &v.PRKp,   &v.PRKq,
                                                   &v.PRKdP,      &v.PRKdQ,       &v.PRKqInv};
    for (const auto* member : members) {
      if (!*member || (*member)->empty()) throw std::runtime_error("the client state holds no private key");
    }
    return PrivateKeyTexts{*v.PRKModulus, *v.PRKExponent, *v.PRKp, *v.PRKq, *v.PRKdP, *v.PRKdQ, *v.PRKqInv};
  });
}

// Without OpenSSL's own padding the block must be exactly as long as the modulus, which is why
// EncryptString pads each piece before calling this. The first encrypt call only asks for the
// buffer size; the second does the work and sets the real length.
Bytes RawRsaEncrypt(EVP_PKEY* key, ByteView block) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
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

bool SameKey(const PrivateKeyTexts& a, const PrivateKeyTexts& b) {
  return a.modulus == b.modulus && a.exponent == b.exponent && a.p == b.p && a.q == b.q && a.dP == b.dP &&
         a.dQ == b.dQ && a.qInv == b.qInv;
}

// Building the key and its first use (Montgomery forms, blinding) costs about
// three signatures, and every request is signed with the same key, so the last
// key built is kept. An EVP_PKEY may sign on several threads at once.
std::shared_ptr<EVP_PKEY> SigningKey(const PrivateKeyTexts& texts) {
  // The lock guards the texts and the key as a pair. There is one entry, so switching between two
  // keys builds a key each time.
  static std::mutex lock;
  static PrivateKeyTexts cachedTexts;
  static std::shared_ptr<EVP_PKEY> cachedKey;
  {
    // The lock is released before the slow build, so other threads need not wait for it. Two
    // threads that miss together each build a key; the later one stays cached and both work.
    std::lock_guard guard(lock);
    if (cachedKey && SameKey(cachedTexts, texts)) return cachedKey;
  }
  // A throw here leaves the cache untouched. Shared ownership lets a thread go on signing with a
  // key that another has just replaced.
  std::shared_ptr<EVP_PKEY> key(PrivateKeyFromTexts(texts).release(), OpenSslFree());
  std::lock_guard guard(lock);
  cachedTexts = texts;
  cachedKey = key;
  return key;
}

}  // namespace

std::string Common::HashSHA256(const std::string& text) noexcept {
  try {
    return Base64Encode(Sha256(AsBytes(text)));
  } catch (const std::exception& e) {
    FileHandler::LogError("HashSHA256", e.what());
    return text;
  }
}

std::optional<Bytes> Common::HashSHA256ToByteArray(const std::string& text) noexcept {
  try {
    return Sha256(AsBytes(text));
  } catch (const std::exception& e) {
    FileHandler::LogError("HashSHA256ToByteArray", e.what());
    return std::nullopt;
  }
}

std::string Common::EncryptString(const std::string& stringToEncrypt, const Bytes& hashToEncrypt,
                                  const std::string& publicKey) noexcept {
  // Outside the try, so pieces finished before a failure are still returned. A bad key fails
  // before the first piece and gives an empty text.
  std::string result;
  try {
    const PkeyPtr key = PublicKeyFromText(publicKey);
    Bytes data(stringToEncrypt.begin(), stringToEncrypt.end());
    data.insert(data.end(), hashToEncrypt.begin(), hashToEncrypt.end());
    const PKCSPad pad(kServerKeyBits);
    // With 210 bytes of text and a 32-byte hash, the 242 bytes are cut into 100, 100 and 42,
    // giving 3 * 172 = 516 characters. The hash may straddle two pieces. No data at all means no
    // pieces and an empty text.
    for (std::size_t at = 0; at < data.size(); at += kPieceSize) {
      const ByteView piece = ByteView(data).subspan(at, std::min(kPieceSize, data.size() - at));
      result += Base64Encode(RawRsaEncrypt(key.get(), pad.PadData(piece)));
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("EncryptString(string stringToEncrypt, byte[] hashToEncrypt, string publicKey)", e.what());
  }
  return result;
}

std::string Common::CreateSignatureWith(const PrivateKeyTexts& keyTexts, ByteView data) {
  const std::shared_ptr<EVP_PKEY> key = SigningKey(keyTexts);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // RSA keys sign with PKCS#1 v1.5 padding unless told otherwise.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    ThrowOpenSslError("cannot set up the signature");
  // Called with a null buffer, EVP_DigestSign signs nothing and reports the largest possible size;
  // the second call sets the actual length, to which the buffer is then cut.
  std::size_t length = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
    ThrowOpenSslError("cannot size the signature");
  Bytes signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
    ThrowOpenSslError("signing failed");
  signature.resize(length);
  return Base64Encode(signature);
}

std::string Common::CreateSignature(const std::string& s) noexcept {
  try {
    return CreateSignatureWith(ClientKey(), AsBytes(s));
  } catch (const std::exception& e) {
    FileHandler::LogError("CreateSignature(string s)", e.what());
    return s;
  }
}

std::string Common::CreateSignature(const Bytes& s) {
  try {
    return CreateSignatureWith(ClientKey(), s);
  } catch (const std::exception& e) {
    FileHandler::LogError("CreateSignature(byte[] s)", e.what());
    // Rethrown after logging, so callers of the byte form must handle the exception that the text
    // form turns into its input.
    throw;
  }
}

bool Common::VerifySignature(const std::string& signature, const std::string& signedText,
                             const std::string& publicKey) noexcept {
  try {
    const auto signatureBytes = Base64Decode(signature);
    if (!signatureBytes) throw std::runtime_error("the signature is not Base64");
    const PkeyPtr key = PublicKeyFromText(publicKey);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
      ThrowOpenSslError("cannot set up the verification");
    const ByteView text = AsBytes(signedText);
    // A failed check can leave entries in this thread's OpenSSL error queue; they are cleared
    // below so that they do not mix with those of a later failure.
    const int verdict =
        EVP_DigestVerify(ctx.get(), signatureBytes->data(), signatureBytes->size(), text.data(), text.size());
    // Anything but 1 is a signature that does not match this text and key
    // (a wrong length included), which is an answer, not a failure.
    ERR_clear_error();
    return verdict == 1;
  } catch (const std::exception& e) {
    FileHandler::LogError("VerifySignature", e.what());
    return false;
  }
}

}  // namespace Quenwick::Tracker::Transmit
