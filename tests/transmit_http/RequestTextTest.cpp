// The parameter string, its pieces and the upload body, byte for byte; the
// reading of answer bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transmit/CallHome.h"
#include "transmit/RequestText.h"

namespace Quenwick::Tracker::Transmit {
namespace {

using namespace std::string_literals;

// Encoding works byte by byte, so a character of several UTF-8 bytes becomes several escapes. The
// s suffix on the last input keeps its zero byte, which a plain C string would drop.
TEST(PercentEncode, KeepsOnlyTheUnreservedSetAndWritesUpperCaseHex) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c/d=e&f", "a%20b%2Bc%2Fd%3De%26f"},  // the Base64 signs among them
      {"*!'()", "%2A%21%27%28%29"},
      {"line\r\nend", "line%0D%0Aend"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},  // é€ as their UTF-8 bytes
      {"\xFF\x00"s, "%FF%00"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallHome::PercentEncode(c.text), c.encoded) << c.text;
}

// Seconds are rounded to three decimals and trailing zeros are dropped. The two ties go to the
// even neighbour: 62.5 thousandths become 62, and 187.5 become 188. A number needing more than 15
// digits before the separator switches to exponent form, as 1e15 does with its 16.
TEST(TimestampText, RoundsHalfToEvenAndWritesTheGeneralFormat) {
  const struct {
    double seconds;
    const char* separator;
    std::string text;
  } cases[] = {
      {1700000000.0, ".", "1700000000"},  // no bare separator
      {1700000000.5, ".", "1700000000.5"},
      {1700000000.25, ",", "1700000000,25"},  // the culture's separator
      {1700000000.1234, ".", "1700000000.123"},
      {1700000000.1236, ".", "1700000000.124"},
      // Exact ties in binary: .0625 -> .062 and .1875 -> .188 (to the even digit).
      {1700000000.0625, ".", "1700000000.062"},
      {1700000000.1875, ".", "1700000000.188"},
      {0.0625, ",", "0,062"},
      {1e15, ".", "1E+15"},
      {123456789012345678.0, ",", "1,23456789012346E+17"},  // 15 significant digits
  };
  for (const auto& c : cases) EXPECT_EQ(CallHome::TimestampText(c.seconds, c.separator), c.text) << c.text;
}

TEST(ParameterString, SignedRequestEncodesEveryValueButTheType) {
  RequestParameters p;
  p.RequestType = "sync";
  p.ProductID = "prod 1";
  p.ClientID = "cid+/=";
  // Set only to show that a client ID displaces the public key: no pubkey field appears in the
  // expected text. The fingerprint left unset below still appears, with an empty value.
  p.PubKey = "never sent with a client id";
  p.Timestamp = "1700000000,5";
  p.SDKVersion = "2.6.3.net";
  p.RequestData = "a=1&b=2\n\xC3\xA7";
  p.MCode = "m+/=";
  p.PenCode = "p==";
  EXPECT_EQ(CallHome::ParameterString(p),
            "rtype=sync&productid=prod%201&clientid=cid%2B%2F%3D&timestamp=1700000000%2C5&fingerprint="
            "&sdkversion=2.6.3.net&reqdata=a%3D1%26b%3D2%0A%C3%A7&mcode=m%2B%2F%3D&pencode=p%3D%3D");
}

TEST(ParameterString, RegistrationCarriesThePublicKeyAndNoCodes) {
  RequestParameters p;
  p.RequestType = "newreg";
  p.ProductID = "P";
  // For "newreg" the roles are reversed: the client ID is dropped even though it is set, and the
  // key takes its place. The text then ends at reqdata with no trailing separator.
  p.ClientID = "ignored";
  p.PubKey = "AQAB+";
  p.Timestamp = "1";
  p.FingerPrint = "fp";
  p.SDKVersion = "2.6.3.net";
  EXPECT_EQ(CallHome::ParameterString(p),
            "rtype=newreg&productid=P&pubkey=AQAB%2B&timestamp=1&fingerprint=fp&sdkversion=2.6.3.net&reqdata=");
}

// The separator after mcode is written before the missing pencode is noticed, so the result ends
// in "mcode=m&". That trailing sign is part of the expected text.
TEST(ParameterString, AnMCodeWithoutItsPenCodeLeavesTheTextAsFarAsItGot) {
  RequestParameters p;
  p.RequestType = "vercheck";
  p.ClientID = "c";
  p.RequestData = "x";
  p.MCode = "m";
  EXPECT_EQ(CallHome::ParameterString(p),
            "rtype=vercheck&productid=&clientid=c&timestamp=&fingerprint=&sdkversion=&reqdata=x&mcode=m&");
}

// Both conditions must hold: the type is not "newreg" and the client ID is not empty.
TEST(ParameterString, CodesAreDueOnceAClientIdExistsExceptForRegistration) {
  EXPECT_FALSE(RequestText::AuthenticationCodesDue("newreg", "id"));
  EXPECT_FALSE(RequestText::AuthenticationCodesDue("sync", ""));
  EXPECT_TRUE(RequestText::AuthenticationCodesDue("sync", "id"));
  EXPECT_TRUE(RequestText::AuthenticationCodesDue("uninst", "id"));
}

TEST(MultipartBody, LaysOutBothPartsAndTheClosingBoundary) {
  // The payload contains a zero byte, a line break followed by two hyphens, and a byte that is not
  // valid UTF-8. It must pass through unchanged, and the s suffix keeps the literal from ending at
  // the zero byte.
  const std::string gzip = "\x1F\x8B\x08\x00\r\n--\xFF"s;
  const std::string expected =
      "------------ThIs_Is_tHe_bouNdaRY_$\r\n"
      "Content-Disposition: form-data; name=\"auth\"\r\n"
      "\r\n"
      "c2ln+/=\r\n"
      "------------ThIs_Is_tHe_bouNdaRY_$\r\n"
      "Content-Disposition: form-data; name=\"logdata\"; filename=\"qwlog.txt\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n" +
      gzip +
      "\r\n"
      "------------ThIs_Is_tHe_bouNdaRY_$--\r\n";
  // The Base64 signs in the first part stay as they are, because multipart content is not
  // percent-encoded.
  EXPECT_EQ(CallHome::BuildMultipartBody("c2ln+/=", gzip), expected);
  const std::vector<std::uint8_t> bytes(gzip.begin(), gzip.end());
  // The byte vector overload must produce exactly the same body as the string overload.
  EXPECT_EQ(CallHome::BuildMultipartBody("c2ln+/=", bytes), expected);
}

TEST(AnswerText, DecodesByByteOrderMarkAndTrimsUnicodeWhiteSpace) {
  // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
  // tested first; otherwise that case would decode as a zero character, "h" and another zero
  // character. Some literals are split in two because a hex escape would otherwise swallow
  // following letters such as "abc".
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {" \t\r\nhello\nworld \r\n", "hello\nworld"},
      {"a \n b", "a \n b"},
      {"\xEF\xBB\xBF"
       "abc",
       "abc"},
      {"\xFF\xFEh\0i\0\n\0"s, "hi"},        // UTF-16, little end first
      {"\xFE\xFF\0h\0\xE9"s, "h\xC3\xA9"},  // UTF-16, big end first
      {"\xFF\xFE\0\0h\0\0\0"s, "h"},        // UTF-32, little end first
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                 // invalid byte -> U+FFFD
      {"\xC2\xA0text\xE3\x80\x80", "text"},  // no-break and ideographic space
      {"", ""},
  };
  // Decoding comes before trimming, since white space in a UTF-16 body, such as its final line
  // break, can only be recognised once the bytes have become characters.
  for (const auto& c : cases) EXPECT_EQ(RequestText::TrimWhiteSpace(RequestText::DecodeBody(c.body)), c.text) << c.body;
}

TEST(AnswerText, AsciiBytesReplaceEachNonAsciiCharacterOnce) {
  EXPECT_EQ(RequestText::AsciiBytes("rtype=sync&x=%41"), "rtype=sync&x=%41");
  // Replacement goes by character, not by byte: sequences of 2, 3 and 4 bytes each become one
  // question mark, so these 10 bytes shrink to 4.
  EXPECT_EQ(RequestText::AsciiBytes("\xC3\xA9\xE2\x82\xAC+\xF0\x9F\x98\x80"), "??+?");
}

}  // namespace
}  // namespace Quenwick::Tracker::Transmit
