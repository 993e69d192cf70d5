#include "core/OpenSslTool.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Quenwick::Testing {

void WriteBinaryFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int OpenSslTool::Run(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return status;
}

std::string OpenSslTool::HexOfKeyText(const std::string& text) const {
  const std::string path = File("keytext.b64");
  WriteBinaryFile(path, text + "\n");
  std::string hex;
  if (Run("openssl base64 -d -A -in '" + path + "' | od -An -v -tx1 | tr -d ' \\n'", &hex) != 0 || hex.empty())
    throw std::runtime_error("openssl cannot decode a key text");
  return hex;
}

std::string OpenSslTool::PublicKeyPem(const std::string& modulusText) const {
  const std::string conf = File("pub.conf");
  WriteBinaryFile(conf,
                  "asn1=SEQUENCE:pubkey\n[pubkey]\nn=INTEGER:0x" + HexOfKeyText(modulusText) + "\ne=INTEGER:65537\n");
  const std::string der = File("pub.der");
  const std::string pem = File("pub.pem");
  if (Run("openssl asn1parse -genconf '" + conf + "' -out '" + der +
          "' >/dev/null && openssl rsa -RSAPublicKey_in "
          "-inform DER -in '" +
          der + "' -pubout -out '" + pem + "'") != 0)
    throw std::runtime_error("openssl cannot build the public key");
  return pem;
}

std::string OpenSslTool::PrivateKeyDer(const Tracker::PrivateKeyTexts& key) const {
  const std::string conf = File("prv.conf");
  WriteBinaryFile(conf,
                  "asn1=SEQUENCE:rsakey\n[rsakey]\nversion=INTEGER:0\n"
                  "n=INTEGER:0x" +
                      HexOfKeyText(key.modulus) +
                      "\ne=INTEGER:65537\n"
                      "d=INTEGER:0x" +
                      HexOfKeyText(key.exponent) +
                      "\n"
                      "p=INTEGER:0x" +
                      HexOfKeyText(key.p) +
                      "\n"
                      "q=INTEGER:0x" +
                      HexOfKeyText(key.q) +
                      "\n"
                      "e1=INTEGER:0x" +
                      HexOfKeyText(key.dP) +
                      "\n"
                      "e2=INTEGER:0x" +
                      HexOfKeyText(key.dQ) +
                      "\n"
                      "c=INTEGER:0x" +
                      HexOfKeyText(key.qInv) + "\n");
  const std::string der = File("prv.der");
  if (Run("openssl asn1parse -genconf '" + conf + "' -out '" + der + "' >/dev/null") != 0)
    throw std::runtime_error("openssl cannot build the private key");
  return der;
}

bool OpenSslTool::VerifySha256(const std::string& publicKeyPem, const std::string& data,
                               const std::string& signatureBase64) const {
  const std::string dataPath = File("signed.bin");
  const std::string b64Path = File("sig.b64");
  const std::string sigPath = File("sig.bin");
  WriteBinaryFile(dataPath, data);
  WriteBinaryFile(b64Path, signatureBase64 + "\n");
  if (Run("openssl base64 -d -A -in '" + b64Path + "' -out '" + sigPath + "'") != 0) return false;
  return Run("openssl dgst -sha256 -verify '" + publicKeyPem + "' -signature '" + sigPath + "' '" + dataPath +
             "' >/dev/null") == 0;
}

Platform::Bytes OpenSslTool::RawDecrypt(const std::string& privateKeyDer, const std::string& cipherBase64) const {
  const std::string b64Path = File("cipher.b64");
  const std::string cipherPath = File("cipher.bin");
  const std::string plainPath = File("plain.bin");
  WriteBinaryFile(b64Path, cipherBase64 + "\n");
  if (Run("openssl base64 -d -A -in '" + b64Path + "' -out '" + cipherPath +
          "' && openssl pkeyutl -decrypt "
          "-inkey '" +
          privateKeyDer + "' -keyform DER -pkeyopt rsa_padding_mode:none -in '" + cipherPath + "' -out '" + plainPath +
          "'") != 0)
    throw std::runtime_error("openssl cannot decrypt the block");
  const std::string plain = ReadBinaryFile(plainPath);
  return Platform::Bytes(plain.begin(), plain.end());
}

}  // namespace Quenwick::Testing
