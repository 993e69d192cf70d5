#include "platform/ModuleHeader.h"

#include <stdexcept>

#include "platform/BuildTime.h"

namespace Quenwick::Platform {
namespace {

std::int32_t ReadInt32LE(std::string_view bytes, std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > bytes.size()) {
    throw std::out_of_range("the PE header offset lies outside the module's first 2048 bytes");
  }
  const auto at = static_cast<std::size_t>(offset);
  const std::uint32_t value = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int64_t LinkTimeFromModuleHeader(std::string_view bytes) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x7f"
                                                                  "ELF",
                                                                  4))
    return kLinkTimeUnixSeconds;
  const std::int32_t peHeader = ReadInt32LE(bytes, 60);
  return ReadInt32LE(bytes, static_cast<std::int64_t>(peHeader) + 8);
}

}  // namespace Quenwick::Platform
