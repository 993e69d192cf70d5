#include <gtest/gtest.h>

#include <cstring>

#include "platform/BuildTime.h"
#include "platform/ModuleHeader.h"

namespace Quenwick::Platform {
namespace {

// A module header with the PE header at `peOffset` and the given COFF time stamp.
std::string SyntheticPeHeader(std::uint32_t peOffset, std::int32_t timeStamp) {
  std::string header(2048, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  std::memcpy(&header[60], &peOffset, 4);  // little-endian on every machine we build for
  std::memcpy(&header[peOffset], "PE\0\0", 4);
  std::memcpy(&header[peOffset + 8], &timeStamp, 4);
  return header;
}

TEST(ModuleHeader, ReadsTheCoffTimeStampOfAPeModule) {
  // 2016-05-11T10:22:33 UTC
  EXPECT_EQ(LinkTimeFromModuleHeader(SyntheticPeHeader(0x80, 1462962153)), 1462962153);
  EXPECT_EQ(LinkTimeFromModuleHeader(SyntheticPeHeader(0x400, -1)), -1);
  EXPECT_EQ(LinkTimeFromModuleHeader(std::string(2048, '\0')), 0) << "a zero-filled buffer yields the epoch";
  std::string outside = SyntheticPeHeader(0x80, 5);
  const std::uint32_t pastTheBuffer = 2044;  // its time stamp would lie beyond byte 2047
  std::memcpy(&outside[60], &pastTheBuffer, 4);
  EXPECT_THROW(LinkTimeFromModuleHeader(outside), std::out_of_range);
}

TEST(ModuleHeader, AnElfModuleGivesTheStampedLinkTime) {
  std::string elf(2048, '\0');
  std::memcpy(elf.data(),
              "\x7f"
              "ELF",
              4);
  EXPECT_EQ(LinkTimeFromModuleHeader(elf), Platform::kLinkTimeUnixSeconds);
}

}  // namespace
}  // namespace Quenwick::Platform
