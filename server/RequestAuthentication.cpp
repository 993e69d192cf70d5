#include "RequestAuthentication.h"

#include "FormDecoding.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

constexpr std::size_t kPenCodeBlockChars = 172;
constexpr std::size_t kHashBytes = 32;

// The data piece of one decrypted block: what follows the first zero byte
// after the 0x02 that leads it.
std::string BlockData(const std::string& block) {
  const auto zero = block.find('\0', 1);
  if (block.empty() || block.front() != '\x02' || zero == std::string::npos)
    throw Refusal(403, "pencode block has no 0x02 layout");
  return block.substr(zero + 1);
}

}  // namespace

void VerifyMcode(const std::string& installationKey, const std::string& signedText, std::string_view mcode) {
  const auto signature = Base64Decode(mcode);
  if (!signature) throw Refusal(400, "mcode is not Base64");
  if (!PublicKey::FromModulusText(installationKey).Verify(signedText, *signature)) {
    throw Refusal(403, "mcode signature does not verify");
  }
}

std::string DecryptBuildKey(const ServerKeyPair& serverKey, std::string_view pencode, const std::string& signedText) {
  if (pencode.empty() || pencode.size() % kPenCodeBlockChars != 0) {
    throw Refusal(400, "pencode is not a whole number of cipher blocks");
  }
  std::string data;
  for (std::size_t at = 0; at < pencode.size(); at += kPenCodeBlockChars) {
    const auto cipher = Base64Decode(pencode.substr(at, kPenCodeBlockChars));
    if (!cipher) throw Refusal(400, "pencode is not Base64");
    std::string block;
    try {
      block = serverKey.RawDecrypt(*cipher);
    } catch (const CryptoError&) {
      throw Refusal(403, "pencode does not decrypt with the server key");
    }
    data += BlockData(block);
  }
  if (data.size() <= kHashBytes) throw Refusal(403, "pencode carries no build key");
  if (data.substr(data.size() - kHashBytes) != Sha256(signedText)) {
    throw Refusal(403, "pencode hash does not match the request");
  }
  std::string buildKey = data.substr(0, data.size() - kHashBytes);
  if (!IsValidUtf8(buildKey)) throw Refusal(403, "pencode build key is not text");
  return buildKey;
}

}  // namespace Quenwick::Server
