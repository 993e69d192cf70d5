// The conversions behind the C interface's texts and buffers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "capi/Utf16.h"

namespace Quenwick::Tracker::CApi {
namespace {

constexpr std::uint8_t kFill = 0xAB;

struct BufferCase {
  const char* name;
  std::u16string text;
  std::size_t bufferBytes;
  std::size_t unitsWritten;  // before the terminator
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class WriteToBufferTest : public ::testing::TestWithParam<BufferCase> {};

// The text's first units, a terminator, and not one byte more: the rest of the
// buffer, and the guard bytes behind it, keep the fill.
TEST_P(WriteToBufferTest, WritesUnitsAndOneTerminatorAndNothingElse) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> buffer(c.bufferBytes + 8, kFill);
  WriteToBuffer(FromUtf16(c.text), buffer.data(), c.bufferBytes);
  for (std::size_t i = 0; i < c.unitsWritten; ++i) {
    const auto unit = static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    ASSERT_EQ(unit, c.text[i]) << "unit " << i;
  }
  EXPECT_EQ(buffer[2 * c.unitsWritten], 0);
  EXPECT_EQ(buffer[2 * c.unitsWritten + 1], 0);
  for (std::size_t i = 2 * c.unitsWritten + 2; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill) << "byte " << i;
}

const std::u16string k49(49, u'u');
const std::u16string k50(50, u'u');
// A surrogate pair that would straddle the 22-unit limit of a version buffer.
const std::u16string kPairAtLimit = std::u16string(21, u'v') + u"\U0001F600";

INSTANTIATE_TEST_SUITE_P(
    Buffers, WriteToBufferTest,
    ::testing::Values(BufferCase{"Empty", u"", 46, 0}, BufferCase{"ThreeUnits", u"abc", 514, 3},
                      BufferCase{"UrlBufferFull", k49, 101, 49}, BufferCase{"UrlBufferCut", k50, 101, 49},
                      BufferCase{"MessageCut", std::u16string(300, u'm'), 514, 256},
                      BufferCase{"NonAscii", u"Grüße 東京", 46, 8}, BufferCase{"PairAtLimitDropped", kPairAtLimit, 46, 21},
                      BufferCase{"PairKept", u"a\U0001F600", 46, 3}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  const char16_t broken[] = {0xD800, u'x', 0xDC00, 0xD83D, 0};
  EXPECT_EQ(FromUtf16(broken), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(FromUtf16(static_cast<const char16_t*>(nullptr)), std::nullopt);
  EXPECT_EQ(FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Utf16, MalformedUtf8BecomesReplacementCharacters) {
  // A cut sequence, a stray continuation byte and an encoded surrogate.
  EXPECT_EQ(ToUtf16("a\xE6\x9D" "b\x80\xED\xA0\x80"), u"a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace Quenwick::Tracker::CApi
