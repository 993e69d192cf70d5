#include <gtest/gtest.h>

#include "api/AppInternals.h"
#include "platform/FileSystem.h"
#include "platform/ModuleHeader.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace Quenwick::Tracker::AppInternals {
namespace {

using namespace std::chrono_literals;

TEST(BuildKey, IsTheSortableTextPaddedWithFiveZeros) {
  const std::string key = BuildKeyText(Testing::UtcInstant(2016, 5, 11, 10, 22, 33));
  EXPECT_EQ(key, "2016-05-11T10:22:3300000");
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(BuildKeyText(Platform::MinDateTime()), "0001-01-01T00:00:0000000");
}

TEST(BuildKey, AddsOnlyTheWholeHoursOfTheLocalOffset) {
  Testing::FakeClock india(Testing::UtcInstant(2020, 1, 1), 5h + 30min);
  // The module's own link time: stamped into an ELF module, the COFF header's on Windows.
  const auto linked = Platform::Instant(std::chrono::seconds(Platform::LinkTimeFromModuleHeader(
      Platform::ReadFilePrefix(Platform::ModuleFilePath(), Platform::kModuleHeaderBytes))));
  EXPECT_EQ(RetrieveLinkerTimestamp(), linked + 5h);
  india.SetOffset(-(3h + 30min));
  EXPECT_EQ(RetrieveLinkerTimestamp(), linked - 3h);
  const std::string key = BuildKeyText(RetrieveLinkerTimestamp());
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(key.substr(19), "00000");
}

}  // namespace
}  // namespace Quenwick::Tracker::AppInternals
