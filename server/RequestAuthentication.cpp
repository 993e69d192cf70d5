#include "RequestAuthentication.h"

#include <openssl/crypto.h>

#include "FormDecoding.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

constexpr std::size_t kPenCodeBlockChars = 172;
constexpr std::size_t kHashBytes = 32;
// A build key and its hash fit one block; a few allow longer keys. Each block
// costs a private-key operation, so a request may not ask for thousands.
constexpr std::size_t kMaxPenCodeBlocks = 4;

}  // namespace

void VerifyMcode(const std::string& installationKey, const std::string& signedText, std::string_view mcode) {
  const auto signature = Base64Decode(mcode);
  if (!signature) throw Refusal(400, "mcode is not Base64");
  if (!PublicKey::FromModulusText(installationKey).Verify(signedText, *signature)) {
    throw Refusal(403, "mcode signature does not verify");
  }
}

// Every way pencode can fail gives the client one answer, after the same
// work: each block is decrypted whatever the blocks before it gave, and what
// went wrong is only noted for the log. An answer that told a block without
// the 0x02 layout from a hash that does not match would let anyone holding an
// installation ask the server key, block by block, about ciphertexts of their
// choosing (the padding-oracle attack on RSA), and that key signs every answer.
std::string DecryptBuildKey(const ServerKeyPair& serverKey, std::string_view pencode, const std::string& signedText) {
  std::string problem;
  const auto note = [&](const char* what) {
    if (problem.empty()) problem = what;
  };
  if (pencode.empty() || pencode.size() % kPenCodeBlockChars != 0) note("not a whole number of cipher blocks");
  const std::size_t blocks = (pencode.size() + kPenCodeBlockChars - 1) / kPenCodeBlockChars;
  if (blocks > kMaxPenCodeBlocks) {
    // Refused by its length alone, which says nothing about the key.
    throw Refusal(403, "pencode refused: more than " + std::to_string(kMaxPenCodeBlocks) + " cipher blocks",
                  kPenCodeRefusal);
  }
  std::string data;
  for (std::size_t at = 0; at < pencode.size(); at += kPenCodeBlockChars) {
    auto cipher = Base64Decode(pencode.substr(at, kPenCodeBlockChars));
    if (!cipher || cipher->size() != serverKey.BlockSize()) {
      note("a block is not Base64 of one cipher block");
      cipher = std::string(serverKey.BlockSize(), '\x01');
    }
    std::string block;
    try {
      block = serverKey.RawDecrypt(*cipher);
    } catch (const CryptoError&) {
      note("does not decrypt with the server key");
      block.assign(serverKey.BlockSize(), '\0');
    }
    const auto zero = block.find('\0', 1);
    const bool layout = !block.empty() && block.front() == '\x02' && zero != std::string::npos;
    if (!layout) note("block has no 0x02 layout");
    data += layout ? block.substr(zero + 1) : std::string();
  }
  const std::string expected = Sha256(signedText);
  const bool long_enough = data.size() > kHashBytes;
  if (!long_enough) note("carries no build key");
  const std::string hash = long_enough ? data.substr(data.size() - kHashBytes) : std::string(kHashBytes, '\0');
  if (CRYPTO_memcmp(hash.data(), expected.data(), kHashBytes) != 0) note("hash does not match the request");
  std::string buildKey = long_enough ? data.substr(0, data.size() - kHashBytes) : std::string();
  if (!IsValidUtf8(buildKey) || buildKey.find('\0') != std::string::npos) note("build key is not text");
  if (!problem.empty()) throw Refusal(403, "pencode refused: " + problem, kPenCodeRefusal);
  return buildKey;
}

}  // namespace Quenwick::Server
