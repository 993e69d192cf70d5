#ifndef QWSERVER_TESTS_PROTOCOLCLIENT_H
#define QWSERVER_TESTS_PROTOCOLCLIENT_H

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A small client of the server's protocol for the tests, with signing and
// encryption code of its own (OpenSSL directly), so that a fault in the
// server's cryptography is not hidden by the same fault here.
namespace Quenwick::ServerTesting {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key NewRsaKey(unsigned bits = 1024);
// Base64 of the modulus, two's complement (a leading zero byte when the top bit is set).
std::string ModulusText(EVP_PKEY* key);
Key PublicKeyFromModulusText(const std::string& base64);
std::string Sign(EVP_PKEY* key, const std::string& message);
bool Verify(EVP_PKEY* key, const std::string& message, const std::string& signature);
std::string Base64(const std::string& bytes);
std::string Unbase64(const std::string& text);
std::string PercentEncode(const std::string& value);
std::string Sha256Digest(const std::string& bytes);
// The raw RSA public operation (no padding) on a block of the key's size, for
// the key of the Base64 modulus.
std::string RawEncrypt(const std::string& modulusText, const std::string& block);
std::string GzipBytes(const std::string& text);
// The current time in seconds with a fraction that differs at every call.
std::string NextTimestamp();

// "index\nbody" of the sections given in order, with the index offsets.
std::string MakePayload(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections);
std::string SyncPayload(long logSeq = 5, int sendReachOut = 0, const std::string& features = "");
std::string RegistrationPayload();

struct HttpAnswer {
  int status = 0;  // 0: no HTTP answer
  std::string body;
  std::string cookie;  // "NAME=VALUE" of the first Set-Cookie, or empty
};

HttpAnswer Post(int port, const std::string& path, const std::string& body, const std::string& contentType,
                const std::string& cookie = "", bool tls = false);

class Installation {
 public:
  Installation(int port, std::string productId, std::string base = "/kt.req");
  // With a key pair made earlier (shared, not copied), for load runs that
  // cannot afford a key generation per installation.
  Installation(int port, std::string productId, std::string base, EVP_PKEY* sharedKey);

  // Registers; false when the answer is not the expected setting lines.
  HttpAnswer Register(const std::string& reqdata = RegistrationPayload());
  // The form of a request as the library frames it, with mcode and pencode.
  std::string Form(const std::string& rtype, const std::string& reqdata) const;
  std::map<std::string, std::string> FormFields(const std::string& rtype, const std::string& reqdata) const;
  static std::string Encode(const std::vector<std::pair<std::string, std::string>>& fields);
  HttpAnswer Send(const std::string& form, const std::string& cookie = "") const;
  HttpAnswer Request(const std::string& rtype, const std::string& reqdata) const { return Send(Form(rtype, reqdata)); }

  // The answer without its signature line, when that line is a valid server
  // signature of the rest; nothing otherwise.
  std::optional<std::string> VerifiedText(const std::string& answer) const;

  // The library's multipart body for an upload of `gzip`, signed with `signer`
  // (this installation's key when null).
  std::string UploadBody(const std::string& gzip, EVP_PKEY* signer = nullptr) const;
  // Posts the upload to the address of a sync answer's first line.
  HttpAnswer Upload(const std::string& url, const std::string& body, const std::string& cookie) const;

  // The build-key cipher for `signedText` under `serverKey`.
  std::string PenCode(const std::string& buildKey, const std::string& signedText) const;

  // Speaks to another server from now on (one sharing the same database).
  void UsePort(int otherPort) { port = otherPort; }
  const std::string& ClientId() const { return clientId; }
  const std::string& ServerKeyText() const { return serverKeyText; }
  const std::string& ProductId() const { return productId; }
  EVP_PKEY* PrivateKey() const { return key.get(); }
  std::map<std::string, std::string> RegistrationSettings() const { return registrationSettings; }
  // Empty: a new timestamp for every request, as a real client sends.
  std::string timestamp;
  std::string fingerprint = "fp-AAAA";
  std::string sdkVersion = "2.6.3";
  std::string buildKey = "ABCDEFGHIJKLMNOPQRSTUVWX";
  bool tls = false;  // https, without certificate checks (the tests' certificates are self-signed)

 private:
  int port;
  std::string productId;
  std::string base;
  Key key;
  std::string clientId;
  std::string serverKeyText;
  std::map<std::string, std::string> registrationSettings;
};

}  // namespace Quenwick::ServerTesting

#endif  // QWSERVER_TESTS_PROTOCOLCLIENT_H
