#ifndef QWSERVER_CRYPTO_H
#define QWSERVER_CRYPTO_H

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

// The public-key work of the server: its own key pair (made once and kept in the
// data folder), the installations' public keys (modulus only, exponent 65537),
// signatures (RSASSA-PKCS1-v1_5 with SHA-256) and the raw RSA blocks that carry
// the build key.
namespace Quenwick::Server {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PkeyFree {
  void operator()(EVP_PKEY* key) const;
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::string Sha256(std::string_view bytes);
// A random token of `bytes` bytes as lower-case hex.
std::string RandomToken(std::size_t bytes);

// An installation's public key, rebuilt from the Base64 modulus it registered.
class PublicKey {
 public:
  // Throws CryptoError for a text that is not Base64 or not a usable modulus.
  static PublicKey FromModulusText(std::string_view base64Modulus);
  bool Verify(std::string_view message, std::string_view signature) const;
  int Bits() const;

 private:
  explicit PublicKey(PkeyPtr pkey) : key(std::move(pkey)) {}
  std::shared_ptr<EVP_PKEY> key;
};

class ServerKeyPair {
 public:
  // Reads DIR/serverkey.pem, or makes a 1024-bit pair with exponent 65537 and
  // writes it there readable by the owner alone.
  static ServerKeyPair LoadOrCreate(const std::filesystem::path& dataFolder);
  static ServerKeyPair Generate();
  // Base64 of the modulus in its minimal two's-complement big-endian form.
  std::string PublicModulusText() const;
  std::string Sign(std::string_view message) const;
  // The raw RSA private operation on one block of exactly the modulus size.
  std::string RawDecrypt(std::string_view block) const;
  std::size_t BlockSize() const;

 private:
  explicit ServerKeyPair(PkeyPtr pkey) : key(std::move(pkey)) {}
  std::shared_ptr<EVP_PKEY> key;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_CRYPTO_H
