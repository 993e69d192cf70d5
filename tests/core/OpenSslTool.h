#ifndef QUENWICK_TESTS_CORE_OPENSSL_TOOL_H
#define QUENWICK_TESTS_CORE_OPENSSL_TOOL_H

#include <string>

#include "core/RsaKeyTexts.h"
#include "platform/Bytes.h"

namespace Quenwick::Testing {

// The openssl command-line tool as an independent second implementation: keys
// are rebuilt from the key texts by the tool itself (base64 -d, asn1parse
// -genconf), never by the library under test.
class OpenSslTool {
 public:
  explicit OpenSslTool(std::string workFolder) : folder(std::move(workFolder)) {}

  // Runs a shell command; its exit status, stdout in `output`.
  static int Run(const std::string& command, std::string* output = nullptr);

  // Writes a PEM public key (SubjectPublicKeyInfo) for modulus text n, e 65537.
  std::string PublicKeyPem(const std::string& modulusText) const;
  // Writes a DER RSAPrivateKey from the seven texts.
  std::string PrivateKeyDer(const Tracker::PrivateKeyTexts& key) const;

  // openssl dgst -sha256 -verify over `data` with a Base64 signature.
  bool VerifySha256(const std::string& publicKeyPem, const std::string& data, const std::string& signatureBase64) const;
  // openssl pkeyutl -decrypt with no padding: the raw k-byte block.
  Platform::Bytes RawDecrypt(const std::string& privateKeyDer, const std::string& cipherBase64) const;

  std::string File(const std::string& name) const { return folder + "/" + name; }

 private:
  // Hex digits of a key text, decoded by the tool.
  std::string HexOfKeyText(const std::string& text) const;

  std::string folder;
};

void WriteBinaryFile(const std::string& path, const std::string& data);
std::string ReadBinaryFile(const std::string& path);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CORE_OPENSSL_TOOL_H
