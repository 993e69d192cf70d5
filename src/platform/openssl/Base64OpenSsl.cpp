#include "platform/Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/Base64Form.h"

namespace Quenwick::Platform {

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
  const auto padding = StrictBase64Padding(text);
  if (!padding) return std::nullopt;
  Bytes data(text.size() / 4 * 3);
  if (text.empty()) return data;
  const int decoded =
      EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  data.resize(static_cast<std::size_t>(decoded) - *padding);
  return data;
}

}  // namespace Quenwick::Platform
