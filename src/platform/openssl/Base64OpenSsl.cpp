#include "platform/Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Quenwick::Platform {
namespace {

bool IsAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string Base64Encode(ByteView data) {
  std::string text(4 * ((data.size() + 2) / 3), '\0');
  if (data.empty()) return text;
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
  if (written < 0) throw std::runtime_error("Base64 encoding failed");
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock skips blanks and accepts "=" anywhere, so the form is
  // checked here first.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!IsAlphabet(text[i])) return std::nullopt;
  }
  Bytes data(text.size() / 4 * 3);
  if (text.empty()) return data;
  const int decoded =
      EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  data.resize(static_cast<std::size_t>(decoded) - padding);
  return data;
}

}  // namespace Quenwick::Platform
