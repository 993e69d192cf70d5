// Paths, the local time zone, the culture's decimal separator and the display
// check on Windows, each against the system's own answer.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/NumberFormat.h"
#include "platform/Paths.h"
#include "support/TempDir.h"
#include "support/TestSupport.h"
#include "win32/Win32TestSupport.h"

namespace Quenwick::Platform {
namespace {

TEST(PathsWin32, NameTheProgramTheModuleAndTheCurrentFolder) {
  EXPECT_EQ(FolderSeparator(), "\\");
  EXPECT_EQ(ExecutableFolder(), Quenwick::Testing::TestProgramFolder() + "\\");
  // The static library is part of the test program: its module is the program.
  EXPECT_EQ(ModuleFilePath(), Quenwick::Testing::BuiltProgram("win32_tests"));

  Quenwick::Testing::TempDir dir;
  const std::string before = CurrentDirectory();
  ASSERT_TRUE(::SetCurrentDirectoryA(dir.Path().c_str()));
  EXPECT_EQ(CurrentDirectory(), dir.Path());
  ASSERT_TRUE(::SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(CurrentDirectory(), "C:\\") << "a drive's root keeps its separator";
  ASSERT_TRUE(::SetCurrentDirectoryA(before.c_str()));
}

TEST(PathsWin32, FolderOfSplitsAtEitherSeparator) {
  struct Case {
    std::string path;
    std::string folder;
  };
  for (const Case& c : std::vector<Case>{{"C:\\data\\qwconfig.xml", "C:\\data"},
                                         {"C:\\data\\sub\\", "C:\\data\\sub"},
                                         {"C:/data/qwlog.log", "C:/data"},
                                         {"C:\\qwlog.log", "C:\\"},
                                         {"\\qwlog.log", "\\"},
                                         {"\\\\server\\share\\file", "\\\\server\\share"},
                                         {"qwlog.log", ""}}) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
  }
}

// The run sets TZ=Europe/Berlin for this program, and Wine takes the time
// zone from it: the offsets, and the switch to summer time at 01:00 UTC on the
// last Sunday of March, of several years.
TEST(SystemClockWin32, OffsetsFollowTheZonesRulesOfEachYear) {
  struct Case {
    Instant at;
    int offset;
  };
  const std::vector<Case> cases = {
      {Quenwick::Testing::UtcInstant(2024, 1, 15, 12), 3600},
      {Quenwick::Testing::UtcInstant(2024, 7, 15, 12), 7200},
      {Quenwick::Testing::UtcInstant(2024, 3, 31, 0, 59, 59), 3600},
      {Quenwick::Testing::UtcInstant(2024, 3, 31, 1), 7200},
      {Quenwick::Testing::UtcInstant(2025, 3, 30, 0, 59, 59), 3600},
      {Quenwick::Testing::UtcInstant(2025, 3, 30, 1), 7200},
      {Quenwick::Testing::UtcInstant(2025, 10, 26, 0, 59, 59), 7200},
      {Quenwick::Testing::UtcInstant(2025, 10, 26, 1), 3600},
  };
  char zone[64] = {};
  if (::GetEnvironmentVariableA("TZ", zone, sizeof zone) == 0 || std::string(zone) != "Europe/Berlin")
    GTEST_SKIP() << "TZ is not Europe/Berlin";
  for (const auto& c : cases) {
    EXPECT_EQ(SystemClock().UtcOffsetAt(c.at).count(), c.offset) << FormatSortable(c.at);
  }
  // Far ends take the offset of the nearest year the system knows.
  EXPECT_EQ(SystemClock().UtcOffsetAt(MinDateTime()).count() % 900, 0);
}

TEST(SystemClockWin32, NowIsTheSystemTime) {
  FILETIME before{}, after{};
  ::GetSystemTimeAsFileTime(&before);
  const Instant now = SystemClock().Now();
  ::GetSystemTimeAsFileTime(&after);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) -
           116444736000000000LL;
  };
  // GetSystemTimeAsFileTime may be a tick coarser than the precise clock.
  EXPECT_GE(now.time_since_epoch().count(), ticks(before) - 200'000);
  EXPECT_LE(now.time_since_epoch().count(), ticks(after) + 200'000);
}

TEST(NumberFormatWin32, TheSeparatorIsTheOneTheSystemFormatsWith) {
  wchar_t formatted[32] = {};
  ASSERT_GT(::GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, L"1.5", nullptr, formatted, 32), 0);
  const std::wstring text(formatted);
  const std::wstring between = text.substr(1, text.find(L'5') - 1);
  EXPECT_EQ(CultureDecimalSeparator(), std::string(between.begin(), between.end()));
  EXPECT_EQ(FormatGeneralNumber(2.25), "2" + CultureDecimalSeparator() + "25");
}

TEST(DisplayWin32, AnInteractiveWindowStationIsADesktop) { EXPECT_EQ(NoDisplayReason(), ""); }

}  // namespace
}  // namespace Quenwick::Platform
