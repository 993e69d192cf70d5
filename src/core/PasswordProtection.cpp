// The proxy password is held in memory only under TripleDES with the
// deployment's key text, given to the build (QW_PASSWORD_KEY, see README).
#include <algorithm>
#include <stdexcept>

#include "core/Common.h"
#include "core/Utf16.h"
#include "platform/Base64.h"

#ifndef QW_PASSWORD_KEY_TEXT
#error "QW_PASSWORD_KEY_TEXT must hold the deployment's key text (configure with -DQW_PASSWORD_KEY=<GUID>)"
#endif

namespace Quenwick::Tracker {
namespace {

constexpr char kPasswordKeyText[] = QW_PASSWORD_KEY_TEXT;
static_assert(sizeof kPasswordKeyText == 37, "the deployment's key text is a 36-character GUID text");

}  // namespace

Platform::Crypto::TripleDes Common::CreateDES(const std::string& keyText) {
  const Bytes digest = Platform::Crypto::Md5(Utf8ToUtf16Le(keyText));
  std::array<std::uint8_t, 16> key{};
  std::copy(digest.begin(), digest.end(), key.begin());
  return Platform::Crypto::TripleDes(key);
}

std::string Common::EncryptPassword(const std::string& password) {
  if (password.empty()) return {};
  return Platform::Base64Encode(CreateDES(kPasswordKeyText).Encrypt(Utf8ToUtf16Le(password)));
}

std::string Common::DecryptPassword(const std::string& text) {
  if (text.empty()) return {};
  const auto cipher = Platform::Base64Decode(text);
  if (!cipher) throw std::runtime_error("the protected password is not Base64");
  return Utf16LeToUtf8(CreateDES(kPasswordKeyText).Decrypt(*cipher));
}

}  // namespace Quenwick::Tracker
