/*
 * Checks the build key from its source to its text: the link time is read from a module's header
 * bytes, shifted by the whole hours of the local offset, and written as a 24-character string.
 * Hand-made PE and ELF headers and a fake clock keep the results independent of the machine.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "api/AppInternals.h"
#include "platform/BuildTime.h"
#include "support/TestSupport.h"

namespace Quenwick::Tracker::AppInternals {
namespace {

using namespace std::chrono_literals;

// A module header with the PE header at `peOffset` and the given COFF time stamp.
std::string SyntheticPeHeader(std::uint32_t peOffset, std::int32_t timeStamp) {
  std::string header(2048, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  std::memcpy(&header[60], &peOffset, 4);  // little-endian on every machine we build for
  std::memcpy(&header[peOffset], "PE\0\0", 4);
  // The stamp lies 8 bytes in: after the 4-byte signature and the 2-byte machine and section count
  // fields.
  std::memcpy(&header[peOffset + 8], &timeStamp, 4);
  return header;
}

TEST(BuildKey, IsTheSortableTextPaddedWithFiveZeros) {
  const std::string key = BuildKeyText(Testing::UtcInstant(2016, 5, 11, 10, 22, 33));
  // The date and time take 19 characters; five zeros make 24.
  EXPECT_EQ(key, "2016-05-11T10:22:3300000");
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(BuildKeyText(MinDateTime()), "0001-01-01T00:00:0000000");
}

TEST(BuildKey, ReadsTheCoffTimeStampOfAPeModule) {
  // 2016-05-11T10:22:33 UTC
  EXPECT_EQ(LinkTimeFromModuleHeader(SyntheticPeHeader(0x80, 1462962153)), 1462962153);
  // The stamp is read as signed, so all bits set gives -1 and not 4294967295.
  EXPECT_EQ(LinkTimeFromModuleHeader(SyntheticPeHeader(0x400, -1)), -1);
  EXPECT_EQ(LinkTimeFromModuleHeader(std::string(2048, '\0')), 0) << "a zero-filled buffer yields the epoch";
  std::string outside = SyntheticPeHeader(0x80, 5);
  // 2044 + 8 = 2052, past the last byte of the 2048-byte buffer.
  const std::uint32_t pastTheBuffer = 2044;  // its time stamp would lie beyond byte 2047
  std::memcpy(&outside[60], &pastTheBuffer, 4);
  EXPECT_THROW(LinkTimeFromModuleHeader(outside), std::out_of_range);
}

TEST(BuildKey, AnElfModuleGivesTheStampedLinkTime) {
  std::string elf(2048, '\0');
  std::memcpy(elf.data(), "\x7f" "ELF", 4);
  EXPECT_EQ(LinkTimeFromModuleHeader(elf), Platform::kLinkTimeUnixSeconds);
}

TEST(BuildKey, AddsOnlyTheWholeHoursOfTheLocalOffset) {
  Testing::FakeClock india(Testing::UtcInstant(2020, 1, 1), 5h + 30min);
  const auto linked = Platform::Instant(std::chrono::seconds(Platform::kLinkTimeUnixSeconds));
  EXPECT_EQ(RetrieveLinkerTimestamp(), linked + 5h);
  // The offset is cut towards zero: -3:30 becomes -3 hours, not -4.
  india.SetOffset(-(3h + 30min));
  EXPECT_EQ(RetrieveLinkerTimestamp(), linked - 3h);
  const std::string key = BuildKeyText(RetrieveLinkerTimestamp());
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(key.substr(19), "00000");
}

}  // namespace
}  // namespace Quenwick::Tracker::AppInternals
