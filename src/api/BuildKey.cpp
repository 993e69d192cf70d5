/*
 * Works out when the library was linked and turns that moment into the build key that Start puts
 * into the settings. RetrieveLinkerTimestamp reads the start of the module file into a zero-filled
 * buffer, LinkTimeFromModuleHeader finds the seconds in it, and the local offset is added before
 * BuildKeyText formats the result. An unreadable file still gives a time, while a bad header
 * offset gives the earliest date.
 */
#include <cstring>
#include <stdexcept>

#include "api/AppInternals.h"
#include "log/FileHandler.h"
#include "platform/BuildTime.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace Quenwick::Tracker::AppInternals {
namespace {

constexpr std::size_t kHeaderBytes = 2048;

std::int32_t ReadInt32LE(std::string_view bytes, std::int64_t offset) {
  // The comparison is done in 64 bits, so a huge offset cannot wrap past it. With 2048 bytes the
  // last accepted offset is 2044.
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

Platform::Instant MinDateTime() {
  using namespace std::chrono;
  return Platform::Instant(sys_days(year(1) / January / 1).time_since_epoch());
}

std::int64_t LinkTimeFromModuleHeader(std::string_view bytes) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x7f" "ELF", 4)) {
    return Platform::kLinkTimeUnixSeconds;
  }
  // Offset 60 holds the position of the PE signature. The time stamp lies 8 bytes after it: 4 for
  // the signature, 2 for the machine and 2 for the section count. A zero-filled buffer gives
  // position 0, then a stamp of 0.
  const std::int32_t peHeader = ReadInt32LE(bytes, 60);
  return ReadInt32LE(bytes, static_cast<std::int64_t>(peHeader) + 8);
}

Platform::Instant RetrieveLinkerTimestamp() {
  try {
    std::string header(kHeaderBytes, '\0');
    try {
      const std::string prefix = Platform::ReadFilePrefix(Platform::ModuleFilePath(), kHeaderBytes);
      // A file shorter than 2048 bytes leaves zeros at the end, so the header reads stay inside
      // the buffer.
      std::memcpy(header.data(), prefix.data(), prefix.size());
    } catch (const std::exception& e) {
      // Going on with the zero-filled buffer yields the epoch plus the offset.
      FileHandler::LogError("RetrieveLinkerTimestamp Get File Stream", e.what());
    }
    const Platform::Instant linked{std::chrono::seconds(LinkTimeFromModuleHeader(header))};
    // The cast below cuts toward zero: an offset of +05:30 adds 5 hours, and -03:30 takes away 3.
    const auto offset = Platform::Clock::Current().UtcOffsetAt(linked);
    // Whole hours only: the minutes of the offset are dropped.
    return linked + std::chrono::duration_cast<std::chrono::hours>(offset);
  } catch (const std::exception& e) {
    FileHandler::LogError("RetrieveLinkerTimestamp", e.what());
    return MinDateTime();
  }
}

std::string BuildKeyText(Platform::Instant linkTime) {
  std::string key = Platform::FormatSortable(linkTime);
  // A 19-character date-time such as 0001-01-01T00:00:00 gains five zeros; a longer text would be
  // cut to 24.
  key.resize(24, '0');
  return key;
}

const MutexSecurity& SecuritySettings() {
  static const MutexSecurity* settings = new MutexSecurity;
  return *settings;
}

}  // namespace Quenwick::Tracker::AppInternals
