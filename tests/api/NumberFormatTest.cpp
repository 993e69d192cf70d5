/*
 * Checks how doubles become text and where the decimal separator comes from. The first test passes
 * the separator in; the second lets it be read from the locale environment, in a child process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/NumberFormat.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {
namespace {

TEST(NumberFormat, GeneralFormatWithFifteenSignificantDigits) {
  struct Case {
    double value;
    const char* point;
    const char* comma;
  };
  // 0.1 + 0.2 is slightly above 0.3, and 15 digits hide the difference. The exponent form begins
  // at 1E+15 and below 0.0001, with at least two exponent digits.
  const Case cases[] = {
      {2.5, "2.5", "2,5"},
      {-3.0, "-3", "-3"},
      {0.1 + 0.2, "0.3", "0,3"},
      {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1e15, "1E+15", "1E+15"},
      {1.5e20, "1.5E+20", "1,5E+20"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-05", "1E-05"},
      {-2.25e-7, "-2.25E-07", "-2,25E-07"},
      {std::numeric_limits<double>::infinity(), "Infinity", "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform::FormatGeneralNumber(c.value, "."), c.point);
    EXPECT_EQ(Platform::FormatGeneralNumber(c.value, ","), c.comma);
  }
}

// The culture comes from the process's locale settings; the global locale stays.
TEST(NumberFormat, TheCultureIsReadFromTheEnvironmentWithoutChangingTheGlobalLocale) {
  TempDir locales;
  const std::string build = "localedef -i de_DE -f UTF-8 " + locales.File("de_DE.UTF-8") + " >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build a German locale here";

  // The variables are set in a child so that they cannot reach other tests. Each exit code from 1
  // to 4 names the check that failed.
  const int exit = RunInChild([&] {
    ::setenv("LOCPATH", locales.Path().c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (Platform::CultureDecimalSeparator() != ",") return 1;
    if (Platform::FormatGeneralNumber(2.5) != "2,5") return 2;
    // A null locale only queries the current setting.
    if (std::string(std::setlocale(LC_NUMERIC, nullptr)) != "C") return 3;
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    // An unknown locale falls back to the point.
    if (Platform::CultureDecimalSeparator() != ".") return 4;
    return 0;
  });
  EXPECT_EQ(exit, 0);
}

}  // namespace
}  // namespace Quenwick::Testing
