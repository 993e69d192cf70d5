// The C interface's UTF-16 conversion: round trips of valid text both ways,
// and the caller's buffer never written past its size or behind the terminator.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "capi/Utf16.h"

namespace CApi = Quenwick::Tracker::CApi;

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

void CheckBuffer(std::string_view text, std::size_t bufferBytes) {
  constexpr std::uint8_t kUntouched = 0xA5;
  // Exactly the caller's size on the heap, so a write past it is caught.
  const auto buffer = std::make_unique<std::uint8_t[]>(bufferBytes == 0 ? 1 : bufferBytes);
  std::memset(buffer.get(), kUntouched, bufferBytes == 0 ? 1 : bufferBytes);
  CApi::WriteToBuffer(text, bufferBytes == 0 ? nullptr : buffer.get(), bufferBytes);
  if (bufferBytes < 2) {
    if (bufferBytes == 1 && buffer[0] != kUntouched) __builtin_trap();
    return;
  }
  // The whole text when it fits; otherwise as many units as fit, never half
  // a pair, then the terminator.
  const std::u16string units = CApi::ToUtf16(text);
  std::size_t written = std::min(units.size(), bufferBytes / 2 - 1);
  if (written < units.size() && written > 0 && IsHigh(units[written - 1])) --written;
  const auto unitAt = [&](std::size_t i) {
    return static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
  };
  for (std::size_t i = 0; i < written; ++i)
    if (unitAt(i) != units[i]) __builtin_trap();
  if (unitAt(written) != 0) __builtin_trap();
  for (std::size_t i = 2 * written + 2; i < bufferBytes; ++i)
    if (buffer[i] != kUntouched) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t bufferBytes = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // UTF-8 in: what comes out as UTF-16 is valid and converts back unchanged.
  const std::u16string units = CApi::ToUtf16(bytes);
  if (CApi::ToUtf16(CApi::FromUtf16(units)) != units) __builtin_trap();

  // UTF-16 in (the bytes as little-endian code units): what comes out as UTF-8
  // is valid and converts back unchanged; the pointer form stops at the NUL.
  std::u16string raw(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  const std::string text = CApi::FromUtf16(raw);
  if (CApi::FromUtf16(CApi::ToUtf16(text)) != text) __builtin_trap();
  const auto terminated = CApi::FromUtf16(raw.c_str());
  if (!terminated || *terminated != CApi::FromUtf16(std::u16string_view(raw.c_str()))) __builtin_trap();
  if (CApi::FromUtf16(static_cast<const char16_t*>(nullptr))) __builtin_trap();

  CheckBuffer(bytes, bufferBytes);
  CheckBuffer(text, bufferBytes);
  return 0;
}
