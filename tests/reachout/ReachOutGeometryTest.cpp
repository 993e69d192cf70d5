/*
 * Checks how a size text, a start code, the usable area and the window frame become an outer
 * window rectangle. Pixel sides get the frame added and are then limited to the area; percentage
 * sides are taken of the area as they are, with neither step. The position then follows from the
 * space left over, which can be negative. The remaining tests fix which texts the parsers refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "reachout/ReachOutGeometry.h"

namespace Quenwick::Tracker {
namespace {

struct GeometryCase {
  const char* name;
  std::string size;
  std::uint16_t code;
  Extent area;
  Extent frame;
  // The braces in the table fill this in the order left, top, width, height.
  WindowGeometry expected;
  // Makes a failing test print the case's name instead of the raw bytes of the struct.
  friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
};

constexpr Extent kArea{1920, 1040};
constexpr Extent kFrame{16, 39};

class GeometryTable : public ::testing::TestWithParam<GeometryCase> {};

// Codes 1 to 9 run in rows of three from the top left, and other codes act as 1. For 800x600 with
// code 5, left is (1920 - 816) / 2 = 552 and top is (1040 - 639) / 2 = 200.5, cut to 200.
// Percentages round halves to even instead: 50% of 1025 is 512.5 and gives 512, while 50% of 1075
// is 537.5 and gives 538.
TEST_P(GeometryTable, GivesOuterSizeAndPosition) {
  const GeometryCase& c = GetParam();
  const auto result = ComputeReachOutGeometry(c.size, c.code, c.area, c.frame);
  // Stops here on an error, since the lines below read through the optional.
  ASSERT_TRUE(result.geometry.has_value()) << result.error;
  EXPECT_EQ(result.geometry->width, c.expected.width);
  EXPECT_EQ(result.geometry->height, c.expected.height);
  EXPECT_EQ(result.geometry->left, c.expected.left);
  EXPECT_EQ(result.geometry->top, c.expected.top);
}

// 800x600 with the frame is 816 x 639; the free space is 1104 x 401.
INSTANTIATE_TEST_SUITE_P(
    ReachOutGeometry, GeometryTable,
    ::testing::Values(
        GeometryCase{"PixelsGetTheFrameCentred", "800x600", 5, kArea, kFrame, {552, 200, 816, 639}},
        GeometryCase{"Code1TopLeft", "800x600", 1, kArea, kFrame, {0, 0, 816, 639}},
        GeometryCase{"Code2TopCentre", "800x600", 2, kArea, kFrame, {552, 0, 816, 639}},
        GeometryCase{"Code3TopRight", "800x600", 3, kArea, kFrame, {1104, 0, 816, 639}},
        GeometryCase{"Code4MiddleLeft", "800x600", 4, kArea, kFrame, {0, 200, 816, 639}},
        GeometryCase{"Code6MiddleRight", "800x600", 6, kArea, kFrame, {1104, 200, 816, 639}},
        GeometryCase{"Code7BottomLeft", "800x600", 7, kArea, kFrame, {0, 401, 816, 639}},
        GeometryCase{"Code8BottomCentre", "800x600", 8, kArea, kFrame, {552, 401, 816, 639}},
        GeometryCase{"Code9BottomRight", "800x600", 9, kArea, kFrame, {1104, 401, 816, 639}},
        GeometryCase{"Code0IsTopLeft", "800x600", 0, kArea, kFrame, {0, 0, 816, 639}},
        GeometryCase{"Code10IsTopLeft", "800x600", 10, kArea, kFrame, {0, 0, 816, 639}},
        GeometryCase{"Code65535IsTopLeft", "800x600", 65535, kArea, kFrame, {0, 0, 816, 639}},
        GeometryCase{"PercentagesContainTheFrame", "50%x50%", 1, kArea, kFrame, {0, 0, 960, 520}},
        GeometryCase{"PixelsLimitedToTheArea", "3000x600", 3, kArea, kFrame, {0, 0, 1920, 639}},
        GeometryCase{"HeightLimitedToTheArea", "800x2000", 9, kArea, kFrame, {1104, 0, 816, 1040}},
        GeometryCase{"FrameAloneReachesTheLimit", "1910x1030", 5, kArea, kFrame, {0, 0, 1920, 1040}},
        GeometryCase{"PercentagesAreNotLimited", "150%x100", 2, kArea, kFrame, {-480, 0, 2880, 139}},
        GeometryCase{"HalfGoesDownToEven", "50%x10", 1, {1025, 500}, kFrame, {0, 0, 512, 49}},
        GeometryCase{"HalfGoesUpToEven", "50%x10", 1, {1075, 500}, kFrame, {0, 0, 538, 49}},
        GeometryCase{"NegativeFreeSpaceTruncatesTowardZero", "151%x10", 5, {1100, 500}, kFrame, {-280, 225, 1661, 49}},
        GeometryCase{"ZeroPercentIsZero", "0%x0%", 9, kArea, kFrame, {1920, 1040, 0, 0}},
        GeometryCase{"MixedSides", "25%x600", 8, kArea, Extent{}, {720, 440, 480, 600}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ReachOutGeometry, MalformedSizesGiveAnErrorAndNoGeometry) {
  // The last entry is one more than a signed 32-bit number holds. The start code and the area are
  // valid throughout, so the size alone causes each error.
  for (const std::string size :
       {"", "800", "800X600", "x600", "800x", "80 0x600", " 800x600", "800x600 ", "-800x600", "+800x600", "800x-600",
        "800x600x5", "%x600", "800x%", "50.5%x600", "50%%x600", "0x1Fx600", "99999999999x600", "800x2147483648"}) {
    const auto result = ComputeReachOutGeometry(size, 5, kArea, kFrame);
    EXPECT_FALSE(result.geometry.has_value()) << "size \"" << size << "\"";
    EXPECT_FALSE(result.error.empty()) << "size \"" << size << "\"";
    EXPECT_FALSE(ParseWindowSize(size).has_value()) << "size \"" << size << "\"";
  }
}

TEST(ReachOutGeometry, PercentageBeyondThirtyTwoBitsIsAnError) {
  // The text itself is well formed; the product is too large, since that percentage of 1920 is
  // about 41 thousand million.
  EXPECT_FALSE(ComputeReachOutGeometry("2147483647%x10", 1, kArea, kFrame).geometry.has_value());
  // The largest pixel count is limited to the area, not an error.
  const auto limited = ComputeReachOutGeometry("2147483647x10", 1, kArea, kFrame);
  ASSERT_TRUE(limited.geometry.has_value());
  // Adding the 16 pixels of frame to 2147483647 would overflow 32 bits, yet the width must still
  // come out as the area's.
  EXPECT_EQ(limited.geometry->width, 1920);
}

TEST(ReachOutGeometry, StartPositionIsAnUnsigned16BitDecimal) {
  EXPECT_EQ(ParseStartPosition("0"), std::uint16_t{0});
  EXPECT_EQ(ParseStartPosition("5"), std::uint16_t{5});
  EXPECT_EQ(ParseStartPosition("007"), std::uint16_t{7});
  EXPECT_EQ(ParseStartPosition("65535"), std::uint16_t{65535});
  // 65536 is one past the range and must be refused, not wrapped round to 0.
  for (const std::string text : {"", "65536", "-1", "+5", " 5", "5 ", "0x5", "5.0", "five"}) {
    EXPECT_FALSE(ParseStartPosition(text).has_value()) << "\"" << text << "\"";
  }
}

}  // namespace
}  // namespace Quenwick::Tracker
