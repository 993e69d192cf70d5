#include <gtest/gtest.h>

#include "core/Common.h"
#include "core/Utf16.h"
#include "platform/Base64.h"

namespace Quenwick::Tracker {
namespace {

using Platform::Base64Decode;
using Platform::Base64Encode;

TEST(HashTest, Sha256OfTheUtf8Bytes) {
  // FIPS 180-2 test vector, and a non-ASCII text (digest of its UTF-8 bytes).
  EXPECT_EQ(Common::HashSHA256("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(Common::HashSHA256("é"), Base64Encode(*Common::HashSHA256ToByteArray("\xC3\xA9")));
  const auto digest = Common::HashSHA256ToByteArray("abc");
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->size(), 32u);
  EXPECT_EQ((*digest)[0], 0xBA);
  EXPECT_EQ((*digest)[31], 0xAD);
  EXPECT_EQ(Common::HashSHA256("").size(), 44u);
}

TEST(FormatListToStringTest, JoinsWithDoubleAmpersands) {
  const struct {
    std::vector<std::string> items;
    const char* joined;
  } cases[] = {
      {{"a", "b"}, "a&&b"}, {{"a"}, "a"}, {{}, ""}, {{""}, ""}, {{"", ""}, "&&"}, {{"x", "", "z"}, "x&&&&z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Common::FormatListToString(c.items), c.joined);
}

TEST(Base64Test, RoundTripsAndRefusesAnythingButWholePaddedGroups) {
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const auto decoded = Base64Decode(Base64Encode(AsBytes(text)));
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
  }
  EXPECT_EQ(Base64Encode(AsBytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode(AsBytes("fo")), "Zm8=");
  for (const char* bad : {"Zm8", "Zm9v YmFy", "Zm=8", "====", "Zm9\n", "Zm9v-mFy", "A==="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(Utf16Test, ConvertsBothWaysWithSurrogatePairs) {
  const std::string text = "A\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x8E\x89";  // A é 東 🎉
  const Bytes wide = Utf8ToUtf16Le(text);
  EXPECT_EQ(wide, (Bytes{0x41, 0, 0xE9, 0, 0x71, 0x67, 0x3C, 0xD8, 0x89, 0xDF}));
  EXPECT_EQ(Utf16LeToUtf8(wide), text);
  // Broken input becomes U+FFFD rather than being dropped or read past.
  EXPECT_EQ(Utf16LeToUtf8(Bytes{0x3C, 0xD8}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16Le("\xC3"), (Bytes{0xFD, 0xFF}));
}

// Each maximal ill-formed part of UTF-8 becomes one U+FFFD, and the byte that
// broke a sequence starts the next one.
TEST(Utf16Test, IllFormedUtf8BecomesOneReplacementPerMaximalPart) {
  const struct {
    const char* utf8;
    std::u16string expected;
  } cases[] = {
      {"a\xE6\x9D"
       "b",
       u"a\uFFFDb"},  // a cut three-byte sequence
      {"\xF0\x9F\x98"
       "x",
       u"\uFFFDx"},                                       // a cut four-byte sequence
      {"\x80\xBF", u"\uFFFD\uFFFD"},                      // stray continuation bytes
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/": C0 never leads
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFFok", u"\uFFFDok"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},  // the last code point is fine
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.utf8;
}

}  // namespace
}  // namespace Quenwick::Tracker
