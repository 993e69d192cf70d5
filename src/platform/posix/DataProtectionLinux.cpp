// Linux has no machine-scope data protection of its own, so the library builds
// one: a key derived from the machine's identity (systemd's machine id, readable
// by every user) seals each secret with AES-256-GCM. Every process of every user
// on this machine derives the same key; another machine has another identity,
// and its key fails the authentication tag.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/DataProtection.h"
#include "platform/DataProtectionTesting.h"
#include "platform/posix/PosixIo.h"

namespace Quenwick::Platform {
namespace {

// Blob: magic "QWDP", version 1, 12-byte nonce, cipher text, 16-byte tag. The
// magic and version are authenticated too.
constexpr std::string_view kMagic = "QWDP\x01";
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// The label goes into the key as both HKDF salt and info, so changing a single character changes
// the derived key and makes existing blobs fail their tag.
constexpr std::string_view kContextLabel = "Quenwick machine-scope data protection v1";

using Key = std::array<unsigned char, kKeySize>;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Guards identityOverride and cachedKey together. The key must match the identity it was derived
// from, so neither may be touched without this lock.
std::mutex stateLock;
std::optional<std::string> identityOverride;
std::optional<Key> cachedKey;

std::string Trimmed(std::string text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  return text.substr(start);
}

std::string MachineIdentity() {
  if (identityOverride) {
    if (identityOverride->empty()) throw std::runtime_error("the machine has no identity");
    return *identityOverride;
  }
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    try {
      if (auto content = Posix::ReadSystemFile(path)) {
        std::string id = Trimmed(std::move(*content));
        if (!id.empty()) return id;
      }
    } catch (const std::system_error&) {
      // An unreadable identity file is as good as none: try the next.
    }
  }
  throw std::runtime_error("the machine has no identity (/etc/machine-id, /var/lib/dbus/machine-id)");
}

Key DeriveKey(const std::string& identity) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) throw std::runtime_error("HKDF is not available");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) throw std::runtime_error("cannot make an HKDF context");
  char digest[] = "SHA256";
  std::string salt(kContextLabel);
  std::string info(kContextLabel);
  std::string secret = identity;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), secret.size()),
                               OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
                               OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
                               OSSL_PARAM_construct_end()};
  Key key{};
  if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1) throw std::runtime_error("HKDF failed");
  return key;
}

// Derives the key on first use and returns a copy, so a later reset of the cache cannot disturb a
// caller. If the derivation throws, the cache stays empty and the next call tries again.
Key CurrentKey() {
  std::lock_guard lock(stateLock);
  if (!cachedKey) cachedKey = DeriveKey(MachineIdentity());
  return *cachedKey;
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }
int Length(std::size_t size) { return static_cast<int>(size); }

}  // namespace

std::string Protect(std::string_view plain) {
  const Key key = CurrentKey();
  std::string blob(kMagic);
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(Bytes(nonce), Length(nonce.size())) != 1) throw std::runtime_error("no random bytes for a nonce");
  blob += nonce;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), Bytes(nonce)) != 1)
    throw std::runtime_error("cannot start AES-256-GCM");
  int produced = 0;
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &produced, Bytes(kMagic), Length(kMagic.size())) != 1)
    throw std::runtime_error("cannot authenticate the header");
  std::string sealed(plain.size() + kTagSize, '\0');
  if (!plain.empty() && EVP_EncryptUpdate(ctx.get(), Bytes(sealed), &produced, Bytes(plain), Length(plain.size())) != 1)
    throw std::runtime_error("cannot encrypt");
  int finished = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), Bytes(sealed) + produced, &finished) != 1)
    throw std::runtime_error("cannot finish the encryption");
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), Bytes(sealed) + plain.size()) !=
      1)
    throw std::runtime_error("cannot read the tag");
  return blob + sealed;
}

std::optional<std::string> Unprotect(std::string_view protectedBytes) {
  if (protectedBytes.size() < kMagic.size() + kNonceSize + kTagSize) return std::nullopt;
  if (protectedBytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  Key key;
  try {
    key = CurrentKey();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string_view nonce = protectedBytes.substr(kMagic.size(), kNonceSize);
  const std::string_view body = protectedBytes.substr(kMagic.size() + kNonceSize);
  const std::string_view cipher = body.substr(0, body.size() - kTagSize);
  std::string tag(body.substr(cipher.size()));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), Bytes(nonce)) != 1)
    return std::nullopt;
  int produced = 0;
  if (EVP_DecryptUpdate(ctx.get(), nullptr, &produced, Bytes(kMagic), Length(kMagic.size())) != 1) return std::nullopt;
  std::string plain(cipher.size(), '\0');
  if (!cipher.empty() &&
      EVP_DecryptUpdate(ctx.get(), Bytes(plain), &produced, Bytes(cipher), Length(cipher.size())) != 1)
    return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), Bytes(tag)) != 1)
    return std::nullopt;
  int finished = 0;
  // A wrong key (another machine) or altered bytes fail here.
  if (EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + produced, &finished) != 1) return std::nullopt;
  return plain;
}

namespace Testing {

// Swaps the identity and drops the cached key under one lock, so no thread can go on using a key
// of the former identity from the cache. Passing nullopt returns to the machine's own files.
void SetMachineIdentityForTesting(std::optional<std::string> identity) {
  std::lock_guard lock(stateLock);
  identityOverride = std::move(identity);
  cachedKey.reset();
}

}  // namespace Testing
}  // namespace Quenwick::Platform
