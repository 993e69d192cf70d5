#ifndef QUENWICK_CORE_COMMON_H
#define QUENWICK_CORE_COMMON_H

#include <optional>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/RsaKeyTexts.h"
#include "platform/Crypto.h"

namespace Quenwick::Tracker {

// The helpers every part of the library shares: digests and lists (text
// helpers), the proxy password's protection in memory, and the public-key
// operations of the server protocol. No state of their own; any thread. The
// record files' XML belongs to the client state (config/ConfigurationFile.h).
class Common {
 public:
  Common() = delete;

  // --- Texts ---

  // Base64 of the SHA-256 of the text's UTF-8 bytes; the text itself on failure.
  static std::string HashSHA256(const std::string& text) noexcept;
  static std::optional<Bytes> HashSHA256ToByteArray(const std::string& text) noexcept;
  // The items joined with "&&".
  static std::string FormatListToString(const std::vector<std::string>& list) noexcept;

  // --- Public-key operations ---

  // The text's UTF-8 bytes followed by the hash, cut into 100-byte pieces, each
  // padded by PKCSPad and raised to 65537 modulo the key; the pieces' Base64
  // texts (172 characters each) joined. On failure what was made so far.
  static std::string EncryptString(const std::string& stringToEncrypt, const Bytes& hashToEncrypt,
                                   const std::string& publicKey) noexcept;
  // SHA256withRSA under the private key of App's client state, as Base64. The
  // text form returns its input on failure; the byte form throws.
  static std::string CreateSignature(const std::string& s) noexcept;
  static std::string CreateSignature(const Bytes& s);
  // The same under a given key; throws on failure.
  static std::string CreateSignatureWith(const PrivateKeyTexts& key, ByteView data);
  // True when the Base64 signature is SHA256withRSA over the text's UTF-8 bytes
  // under the modulus text (exponent 65537). A bad key or Base64 text is a
  // "VerifySignature" line; a mismatch is false without a line.
  static bool VerifySignature(const std::string& signature, const std::string& signedText,
                              const std::string& publicKey) noexcept;

  // --- The proxy password in memory, under the deployment's key text ---

  // The cipher whose key is the MD5 of the key text's UTF-16LE bytes.
  static Platform::Crypto::TripleDes CreateDES(const std::string& keyText);
  // "" stays ""; otherwise Base64 of the cipher of the UTF-16LE bytes. Both
  // throw on failure.
  static std::string EncryptPassword(const std::string& password);
  static std::string DecryptPassword(const std::string& text);
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_COMMON_H
