// The cryptographic primitives over Windows' CNG (bcrypt). The algorithm
// providers are opened once and kept for the process: they are safe to share
// between threads, and a host may still call in while it exits. The raw RSA
// public operation is libgcrypt's (see gcrypt/RawRsaGcrypt.h).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/Crypto.h"
#include "platform/gcrypt/RawRsaGcrypt.h"

namespace Quenwick::Platform::Crypto {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

void Check(NTSTATUS status, const std::string& what) {
  if (!Succeeded(status)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(what + " (status " + code + ")");
  }
}

ULONG UlongSize(std::size_t size) {
  if (size > std::numeric_limits<ULONG>::max()) throw std::length_error("data too long");
  return static_cast<ULONG>(size);
}

// Opened once per algorithm and process, never closed.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm, const wchar_t* chainingMode = nullptr) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Check(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0), "cannot open a CNG provider");
  if (chainingMode != nullptr) {
    const NTSTATUS status =
        ::BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                            static_cast<ULONG>((std::wcslen(chainingMode) + 1) * sizeof(wchar_t)), 0);
    if (!Succeeded(status)) {
      ::BCryptCloseAlgorithmProvider(handle, 0);
      Check(status, "cannot set the chaining mode");
    }
  }
  return handle;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_SHA256_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE Md5Provider() {
  static BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_MD5_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE RsaProvider() {
  static BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_RSA_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE TripleDesProvider() {
  static BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_3DES_ALGORITHM, BCRYPT_CHAIN_MODE_CBC);
  return handle;
}

class HashHandle {
 public:
  explicit HashHandle(BCRYPT_ALG_HANDLE algorithm) {
    Check(::BCryptCreateHash(algorithm, &handle, nullptr, 0, nullptr, 0, 0), "cannot start a hash");
  }
  ~HashHandle() { ::BCryptDestroyHash(handle); }
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;
  BCRYPT_HASH_HANDLE Get() const { return handle; }

 private:
  BCRYPT_HASH_HANDLE handle = nullptr;
};

class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (handle != nullptr) ::BCryptDestroyKey(handle);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  BCRYPT_KEY_HANDLE* Out() { return &handle; }
  BCRYPT_KEY_HANDLE Get() const { return handle; }

 private:
  BCRYPT_KEY_HANDLE handle = nullptr;
};

Bytes Digest(BCRYPT_ALG_HANDLE algorithm, ByteView data, std::size_t size, const char* what) {
  HashHandle hash(algorithm);
  // Fed in pieces a ULONG can count.
  while (!data.empty()) {
    const std::size_t piece = std::min<std::size_t>(data.size(), 1u << 30);
    Check(::BCryptHashData(hash.Get(), const_cast<PUCHAR>(data.data()), static_cast<ULONG>(piece), 0), what);
    data = data.subspan(piece);
  }
  Bytes digest(size);
  Check(::BCryptFinishHash(hash.Get(), digest.data(), UlongSize(size), 0), what);
  return digest;
}

ByteView WithoutLeadingZeros(ByteView bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
}

// A number of the key blob: big-endian, exactly `size` bytes wide.
void AppendPadded(Bytes& blob, ByteView number, std::size_t size) {
  const ByteView significant = WithoutLeadingZeros(number);
  if (significant.size() > size) throw std::runtime_error("a key number is longer than its key");
  blob.insert(blob.end(), size - significant.size(), 0);
  blob.insert(blob.end(), significant.begin(), significant.end());
}

// A number taken from a key blob, without leading zeros (zero is one zero byte).
Bytes Trimmed(const std::uint8_t* start, std::size_t size) {
  const ByteView significant = WithoutLeadingZeros(ByteView(start, size));
  if (significant.empty()) return Bytes{0};
  return Bytes(significant.begin(), significant.end());
}

const std::uint8_t kPublicExponent[] = {0x01, 0x00, 0x01};  // 65537

Bytes BlobHeader(ULONG magic, ULONG bits, ULONG modulusBytes, ULONG prime1Bytes, ULONG prime2Bytes) {
  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = magic;
  header.BitLength = bits;
  header.cbPublicExp = sizeof kPublicExponent;
  header.cbModulus = modulusBytes;
  header.cbPrime1 = prime1Bytes;
  header.cbPrime2 = prime2Bytes;
  Bytes blob(sizeof header + sizeof kPublicExponent);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, kPublicExponent, sizeof kPublicExponent);
  return blob;
}

ULONG BitLength(ByteView modulus) {
  const ByteView significant = WithoutLeadingZeros(modulus);
  if (significant.empty()) throw std::runtime_error("the modulus is zero");
  ULONG bits = UlongSize(significant.size()) * 8;
  for (std::uint8_t top = significant[0]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
  return bits;
}

void ImportPublicKey(KeyHandle& key, ByteView modulus) {
  const ByteView n = WithoutLeadingZeros(modulus);
  if (n.empty() || (n.back() & 1) == 0) throw std::runtime_error("the modulus is no RSA modulus");
  Bytes blob = BlobHeader(BCRYPT_RSAPUBLIC_MAGIC, BitLength(n), UlongSize(n.size()), 0, 0);
  AppendPadded(blob, n, n.size());
  Check(::BCryptImportKeyPair(RsaProvider(), nullptr, BCRYPT_RSAPUBLIC_BLOB, key.Out(), blob.data(),
                              UlongSize(blob.size()), 0),
        "cannot import the RSA public key");
}

}  // namespace

Bytes Sha256(ByteView data) { return Digest(Sha256Provider(), data, 32, "SHA-256 failed"); }

Bytes Md5(ByteView data) { return Digest(Md5Provider(), data, 16, "MD5 failed"); }

void RandomBytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t piece = std::min<std::size_t>(out.size(), 1u << 30);
    Check(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(piece), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "no random bytes");
    out = out.subspan(piece);
  }
}

RsaPrivateKeyParts GenerateRsaKey(int bits) {
  if (bits <= 0) throw std::runtime_error("cannot generate a key of no bits");
  KeyHandle key;
  Check(::BCryptGenerateKeyPair(RsaProvider(), key.Out(), static_cast<ULONG>(bits), 0),
        "cannot set up the key generation");
  // CNG's public exponent is 65537; the export below checks it.
  Check(::BCryptFinalizeKeyPair(key.Get(), 0), "cannot generate the key pair");
  ULONG size = 0;
  Check(::BCryptExportKey(key.Get(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0, &size, 0),
        "cannot size the key pair");
  Bytes blob(size);
  Check(::BCryptExportKey(key.Get(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, blob.data(), size, &size, 0),
        "cannot export the key pair");
  if (size < sizeof(BCRYPT_RSAKEY_BLOB)) throw std::runtime_error("the exported key pair is short");
  BCRYPT_RSAKEY_BLOB header{};
  std::memcpy(&header, blob.data(), sizeof header);
  // PublicExp, Modulus, Prime1, Prime2, Exponent1, Exponent2, Coefficient,
  // PrivateExponent, each big-endian.
  const std::size_t e = header.cbPublicExp, n = header.cbModulus, p = header.cbPrime1, q = header.cbPrime2;
  if (size < sizeof header + e + n + p + q + p + q + p + n) throw std::runtime_error("the exported key pair is short");
  const std::uint8_t* at = blob.data() + sizeof header;
  if (Trimmed(at, e) != Bytes(std::begin(kPublicExponent), std::end(kPublicExponent)))
    throw std::runtime_error("the generated key's public exponent is not 65537");
  at += e;
  RsaPrivateKeyParts parts;
  parts.n = Trimmed(at, n), at += n;
  parts.p = Trimmed(at, p), at += p;
  parts.q = Trimmed(at, q), at += q;
  parts.dP = Trimmed(at, p), at += p;
  parts.dQ = Trimmed(at, q), at += q;
  parts.qInv = Trimmed(at, p), at += p;
  parts.d = Trimmed(at, n);
  SecureZeroMemory(blob.data(), blob.size());
  return parts;
}

struct RsaSigningKey::Key {
  KeyHandle handle;
  // One signature at a time per key: CNG does not promise that a key handle
  // signs on several threads at once.
  std::mutex guard;
};

RsaSigningKey::RsaSigningKey(const RsaPrivateKeyParts& parts) : key(std::make_unique<Key>()) {
  const ByteView n = WithoutLeadingZeros(parts.n);
  const std::size_t primeSize = std::max(WithoutLeadingZeros(parts.p).size(), WithoutLeadingZeros(parts.q).size());
  if (n.empty() || primeSize == 0) throw std::runtime_error("a key number holds no bytes");
  const ULONG modulusBytes = UlongSize(n.size());
  const ULONG primeBytes = UlongSize(primeSize);
  Bytes blob = BlobHeader(BCRYPT_RSAFULLPRIVATE_MAGIC, BitLength(n), modulusBytes, primeBytes, primeBytes);
  AppendPadded(blob, n, modulusBytes);
  AppendPadded(blob, parts.p, primeBytes);
  AppendPadded(blob, parts.q, primeBytes);
  AppendPadded(blob, parts.dP, primeBytes);
  AppendPadded(blob, parts.dQ, primeBytes);
  AppendPadded(blob, parts.qInv, primeBytes);
  AppendPadded(blob, parts.d, modulusBytes);
  const NTSTATUS status = ::BCryptImportKeyPair(RsaProvider(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, key->handle.Out(),
                                                blob.data(), UlongSize(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  Check(status, "cannot build the RSA key");
}

RsaSigningKey::~RsaSigningKey() = default;

Bytes RsaSigningKey::SignSha256(ByteView data) const {
  Bytes hash = Sha256(data);
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  std::lock_guard lock(key->guard);
  ULONG size = 0;
  Check(::BCryptSignHash(key->handle.Get(), &padding, hash.data(), UlongSize(hash.size()), nullptr, 0, &size,
                         BCRYPT_PAD_PKCS1),
        "cannot size the signature");
  Bytes signature(size);
  Check(::BCryptSignHash(key->handle.Get(), &padding, hash.data(), UlongSize(hash.size()), signature.data(), size,
                         &size, BCRYPT_PAD_PKCS1),
        "signing failed");
  signature.resize(size);
  return signature;
}

bool VerifySha256(ByteView modulus, ByteView signature, ByteView data) {
  KeyHandle key;
  ImportPublicKey(key, modulus);
  Bytes hash = Sha256(data);
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  // Any refusal is a signature that does not match this text and key (a
  // wrong length included), which is an answer, not a failure.
  return Succeeded(::BCryptVerifySignature(key.Get(), &padding, hash.data(), UlongSize(hash.size()),
                                           const_cast<PUCHAR>(signature.data()), UlongSize(signature.size()),
                                           BCRYPT_PAD_PKCS1));
}

Bytes RawRsaPublic(ByteView modulus, ByteView block) { return Gcrypt::RawRsaPublic(modulus, block); }

namespace {

constexpr std::size_t kDesBlock = 8;

// CNG's 3DES takes three keys; two-key TripleDES is K1, K2, K1.
void MakeTripleDesKey(KeyHandle& key, const std::array<std::uint8_t, 16>& desKey) {
  std::array<std::uint8_t, 24> threeKeys{};
  std::copy(desKey.begin(), desKey.end(), threeKeys.begin());
  std::copy(desKey.begin(), desKey.begin() + 8, threeKeys.begin() + 16);
  const NTSTATUS status = ::BCryptGenerateSymmetricKey(TripleDesProvider(), key.Out(), nullptr, 0, threeKeys.data(),
                                                       static_cast<ULONG>(threeKeys.size()), 0);
  SecureZeroMemory(threeKeys.data(), threeKeys.size());
  Check(status, "cannot start TripleDES");
}

// CBC over whole blocks with an all-zero IV; the filling is done here, the
// same PKCS#7 filling as BCRYPT_BLOCK_PADDING's, so that a bad filling is
// refused the same way wherever the library runs.
Bytes RunBlocks(const std::array<std::uint8_t, 16>& desKey, Bytes input, bool encrypt) {
  KeyHandle key;
  MakeTripleDesKey(key, desKey);
  std::array<std::uint8_t, kDesBlock> iv{};
  Bytes output(input.size());
  ULONG produced = 0;
  const NTSTATUS status =
      encrypt ? ::BCryptEncrypt(key.Get(), input.data(), UlongSize(input.size()), nullptr, iv.data(),
                                static_cast<ULONG>(iv.size()), output.data(), UlongSize(output.size()), &produced, 0)
              : ::BCryptDecrypt(key.Get(), input.data(), UlongSize(input.size()), nullptr, iv.data(),
                                static_cast<ULONG>(iv.size()), output.data(), UlongSize(output.size()), &produced, 0);
  Check(status, "TripleDES failed");
  output.resize(produced);
  return output;
}

}  // namespace

Bytes TripleDes::Encrypt(ByteView plain) const {
  Bytes filled(plain.begin(), plain.end());
  const std::size_t filling = kDesBlock - plain.size() % kDesBlock;
  filled.insert(filled.end(), filling, static_cast<std::uint8_t>(filling));
  return RunBlocks(key, std::move(filled), true);
}

Bytes TripleDes::Decrypt(ByteView cipher) const {
  if (cipher.empty() || cipher.size() % kDesBlock != 0)
    throw std::runtime_error("TripleDES: the cipher text is not whole blocks");
  Bytes plain = RunBlocks(key, Bytes(cipher.begin(), cipher.end()), false);
  const std::uint8_t filling = plain.empty() ? 0 : plain.back();
  if (filling == 0 || filling > kDesBlock || filling > plain.size() ||
      !std::all_of(plain.end() - filling, plain.end(), [&](std::uint8_t b) { return b == filling; }))
    throw std::runtime_error("TripleDES: bad padding");
  plain.resize(plain.size() - filling);
  return plain;
}

}  // namespace Quenwick::Platform::Crypto
