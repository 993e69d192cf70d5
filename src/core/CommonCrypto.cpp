// Digests and the public-key operations of the server protocol.
#include <mutex>
#include <stdexcept>

#include "core/AppState.h"
#include "core/Common.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "core/PKCSPad.h"
#include "platform/Base64.h"

namespace Quenwick::Tracker {
namespace {

using Platform::Base64Decode;
using Platform::Base64Encode;
namespace Crypto = Platform::Crypto;

constexpr int kServerKeyBits = 1024;
constexpr std::size_t kPieceSize = 100;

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

// Building the key and its first use (Montgomery forms, blinding) costs about
// three signatures, and every request is signed with the same key, so the last
// key built is kept.
std::shared_ptr<const Crypto::RsaSigningKey> SigningKey(const PrivateKeyTexts& texts) {
  static std::mutex lock;
  static PrivateKeyTexts cachedTexts;
  static std::shared_ptr<const Crypto::RsaSigningKey> cachedKey;
  {
    std::lock_guard guard(lock);
    if (cachedKey && cachedTexts == texts) return cachedKey;
  }
  auto key = std::make_shared<const Crypto::RsaSigningKey>(KeyPartsOf(texts));
  std::lock_guard guard(lock);
  cachedTexts = texts;
  cachedKey = key;
  return key;
}

}  // namespace

std::string Common::HashSHA256(const std::string& text) noexcept {
  try {
    return Base64Encode(Crypto::Sha256(AsBytes(text)));
  } catch (const std::exception& e) {
    FileHandler::LogError("HashSHA256", e.what());
    return text;
  }
}

std::optional<Bytes> Common::HashSHA256ToByteArray(const std::string& text) noexcept {
  try {
    return Crypto::Sha256(AsBytes(text));
  } catch (const std::exception& e) {
    FileHandler::LogError("HashSHA256ToByteArray", e.what());
    return std::nullopt;
  }
}

std::string Common::EncryptString(const std::string& stringToEncrypt, const Bytes& hashToEncrypt,
                                  const std::string& publicKey) noexcept {
  std::string result;
  try {
    const Bytes modulus = NumberOfKeyText(publicKey);
    Bytes data(stringToEncrypt.begin(), stringToEncrypt.end());
    data.insert(data.end(), hashToEncrypt.begin(), hashToEncrypt.end());
    const PKCSPad pad(kServerKeyBits);
    for (std::size_t at = 0; at < data.size(); at += kPieceSize) {
      const ByteView piece = ByteView(data).subspan(at, std::min(kPieceSize, data.size() - at));
      result += Base64Encode(Crypto::RawRsaPublic(modulus, pad.PadData(piece)));
    }
  } catch (const std::exception& e) {
    FileHandler::LogError("EncryptString(string stringToEncrypt, byte[] hashToEncrypt, string publicKey)", e.what());
  }
  return result;
}

std::string Common::CreateSignatureWith(const PrivateKeyTexts& keyTexts, ByteView data) {
  return Base64Encode(SigningKey(keyTexts)->SignSha256(data));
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
    throw;
  }
}

bool Common::VerifySignature(const std::string& signature, const std::string& signedText,
                             const std::string& publicKey) noexcept {
  try {
    const auto signatureBytes = Base64Decode(signature);
    if (!signatureBytes) throw std::runtime_error("the signature is not Base64");
    return Crypto::VerifySha256(NumberOfKeyText(publicKey), *signatureBytes, AsBytes(signedText));
  } catch (const std::exception& e) {
    FileHandler::LogError("VerifySignature", e.what());
    return false;
  }
}

}  // namespace Quenwick::Tracker
