#ifndef QUENWICK_TRANSMIT_COMMON_H
#define QUENWICK_TRANSMIT_COMMON_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "transmit/Bytes.h"
#include "transmit/RsaKeyTexts.h"
#include "transmit/TripleDes.h"

namespace Quenwick::Tracker::Transmit {

// The helpers every part of the library shares: record files, digests, lists,
// and the public-key operations of the server protocol. No state; any thread.
class Common {
 public:
  Common() = delete;

  // --- Record files (qwconfig.xml, qwinfo.xml) ---

  // Writes the document in the house form (see DocumentText), replacing the
  // file atomically. A write refused for access rights discards App's loaded
  // client state; every failure is a "SerializeObject" diagnostic line. False
  // when the file was not written.
  static bool SerializeObject(const pugi::xml_document& document, const std::string& path) noexcept;
  // The document of the file; nullptr (and a "DeserializeObject" line) when it
  // is missing, unreadable or not well-formed XML. No DTD is processed and no
  // external entity is ever resolved.
  static std::unique_ptr<pugi::xml_document> DeserializeObject(const std::string& path) noexcept;
  // The exact file text: the utf-8 XML declaration, two blanks per level, CR LF
  // between lines and none after the root's closing tag, empty elements as
  // "<Name />", no byte-order mark.
  static std::string DocumentText(const pugi::xml_document& document);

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
  static TripleDes CreateDES(const std::string& keyText);
  // "" stays ""; otherwise Base64 of the cipher of the UTF-16LE bytes. Both
  // throw on failure.
  static std::string EncryptPassword(const std::string& password);
  static std::string DecryptPassword(const std::string& text);
};

}  // namespace Quenwick::Tracker::Transmit

#endif  // QUENWICK_TRANSMIT_COMMON_H
