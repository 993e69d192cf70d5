#include <windows.h>

#include <wincrypt.h>

#include <limits>
#include <stdexcept>

#include "platform/Base64.h"
#include "platform/Base64Form.h"

namespace Quenwick::Platform {
namespace {

DWORD DwordSize(std::size_t size) {
  if (size > std::numeric_limits<DWORD>::max() / 2) throw std::length_error("data too long for Base64");
  return static_cast<DWORD>(size);
}

}  // namespace

std::string Base64Encode(ByteView data) {
  if (data.empty()) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (!::CryptBinaryToStringA(data.data(), DwordSize(data.size()), flags, nullptr, &size))
    throw std::runtime_error("Base64 encoding failed");
  std::string text(size, '\0');
  if (!::CryptBinaryToStringA(data.data(), DwordSize(data.size()), flags, text.data(), &size))
    throw std::runtime_error("Base64 encoding failed");
  text.resize(size);  // without the terminating NUL
  return text;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  // CryptStringToBinaryA skips blanks and line breaks, so the form is checked
  // here first.
  const auto padding = StrictBase64Padding(text);
  if (!padding) return std::nullopt;
  if (text.empty()) return Bytes{};
  DWORD size = DwordSize(text.size() / 4 * 3);
  Bytes data(size);
  if (!::CryptStringToBinaryA(text.data(), DwordSize(text.size()), CRYPT_STRING_BASE64, data.data(), &size, nullptr,
                              nullptr))
    return std::nullopt;
  data.resize(size);
  return data;
}

}  // namespace Quenwick::Platform
