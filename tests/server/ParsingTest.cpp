// The server's parsers on their own: each fault here is one that a request can
// carry, and each must end in a refusal with the right status, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "EventLogParser.h"
#include "FormDecoding.h"
#include "Gzip.h"
#include "Payload.h"
#include "Text.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

// Turns the outcome of `work` into a number: the status of a thrown Refusal, or 0 when nothing was
// thrown, which matches no status expected here. Any other exception passes through, so a parser
// failing in another way cannot pass for a refusal.
int RefusalStatus(const std::function<void()>& work) {
  try {
    work();
  } catch (const Refusal& refusal) {
    return refusal.Status();
  }
  return 0;
}

TEST(FormDecoding, DecodesEscapesAndBlanks) {
  // An escaped %2B is a plus sign while a bare + is a blank, so the two must not be decoded in the
  // wrong order. `empty=` is a field with an empty value, unlike the bare `novalue` refused below.
  const auto fields = DecodeForm("rtype=sync&reqdata=a%2Bb%2F%3D%0A%C3%BC&x=1+2&empty=");
  EXPECT_EQ(fields.at("reqdata"), "a+b/=\n\xC3\xBC");
  EXPECT_EQ(fields.at("x"), "1 2");
  EXPECT_EQ(fields.at("empty"), "");
  EXPECT_EQ(DecodeForm("k=%2b%2f").at("k"), "+/");  // lower-case hex too
}

TEST(FormDecoding, RefusesMalformedBodies) {
  // Besides broken escapes, a repeated name and an empty pair between two ampersands are refused,
  // and so are escapes that are well formed but decode to bytes outside UTF-8 (%FF%FE).
  for (const char* body : {"a=%zz", "a=%2", "a=1%", "novalue", "=v", "a=1&a=2", "a=%FF%FE", "a=1&&b=2"}) {
    EXPECT_EQ(RefusalStatus([&] { DecodeForm(body); }), 400) << body;
  }
}

TEST(Base64, RoundTripsEveryLengthAndRefusesNonCanonicalText) {
  // The fixed seed gives the same bytes on every run. Lengths 0 to 39 meet each remainder modulo
  // 3, hence texts with no, one and two padding signs.
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 40; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << length;
  }
  // YQ== would decode to the single letter a; the last two texts put a blank or a newline into it,
  // which a lenient decoder would skip.
  for (const char* text : {"abc", "ab=c", "a===", "ab$d", "=abc", "ab==cd==", "YQ= ", "YQ\n=="}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
}

TEST(Gunzip, InflatesConcatenatedMembersAndRefusesBrokenData) {
  const std::string log = "2026-01-01T00:00:00 :> 3\r\n";
  EXPECT_EQ(Gunzip(Gzip(log) + Gzip("more"), 1 << 20), log + "more");
  const std::string good = Gzip(std::string(5000, 'x') + "tail");
  struct Case {
    const char* name;
    std::string data;
    int status;
  };
  // Cutting 6 bytes hits only the 8-byte gzip trailer, so the data inflates fully and just the
  // missing checksum and length give it away. The last case is small when compressed but inflates
  // to 3 MiB against a bound of 1 MiB, hence 413 and not 400.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 6), 400},
      {"cut in the header", good.substr(0, 5), 400},
      {"not gzip at all", "PK\x03\x04 this is no gzip", 400},
      {"trailing garbage", good + "junk", 400},
      {"flipped body byte",
       [&] {
         std::string d = good;
         d[d.size() / 2] ^= 0x55;
         return d;
       }(),
       400},
      {"empty", "", 400},
      {"above the size bound", Gzip(std::string(3u << 20, 'a')), 413},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalStatus([&] { Gunzip(c.data, 1u << 20); }), c.status) << c.name;
}

TEST(EventLog, TakesEveryLineKindApart) {
  const std::string text =
      "\xEF\xBB\xBF"
      "2026-03-01T10:00:00 :> 7\r\n"
      "2026-03-01T10:00:01 :> s-1 :> 0 :> 0001\r\n"
      "2026-03-01T10:00:02 :> s-1 :> 1 :> 0012 :> s-1 \r\n"
      "2026-03-01T10:00:05 :> s-1 :> 4 :> 0010 :> Menu|Open \r\n"
      "2026-03-01T10:00:06 :> s-1 :> 5 :> 0014 :> Export :> 2.5 \r\n"
      "2026-03-01T10:00:07 :> s-1 :> 6 :> 0008 :> IOError :> Save :> disk :> full\r\n"
      "not a log line\r\n"
      "2026-03-01T10:00:08 :> s-1 :> x :> 0013\r\n"
      "2026-03-01T10:00:09 :> s-1 :> Reached maximum log size treshold: 1024KB :> 9001\r\n";
  const ParsedLog log = ParseEventLog(text);
  EXPECT_EQ(log.sequence, 7);
  EXPECT_EQ(log.createdAt, "2026-03-01T10:00:00");
  EXPECT_EQ(log.badLines, 2);  // the free text and the non-numeric elapsed field
  EXPECT_EQ(log.limitKB, 1024);
  // The nine lines are one header, six rows and two bad lines. The check is an ASSERT because the
  // indexing below would run past a shorter vector.
  ASSERT_EQ(log.rows.size(), 6u);
  EXPECT_EQ(log.rows[1].name, "s-1");  // trailing blank of the session start dropped
  EXPECT_EQ(log.rows[2].name, "Menu|Open");
  EXPECT_EQ(log.rows[2].elapsedSeconds, 4);
  EXPECT_EQ(log.rows[3].name, "Export");
  EXPECT_EQ(log.rows[3].value, "2.5");
  EXPECT_EQ(log.rows[4].name, "IOError");
  EXPECT_EQ(log.rows[4].value, "Save");
  EXPECT_EQ(log.rows[4].details, "disk :> full");  // a message holding the separator stays whole
  EXPECT_EQ(log.rows[5].code, "9001");
  // The size-limit line carries a text where the others have their elapsed seconds. It is still a
  // row and no bad line, and its 1024 ends up in limitKB.
  EXPECT_FALSE(log.rows[5].elapsedSeconds.has_value());
  // Line numbers start at 1 with the header and count bad lines too.
  EXPECT_EQ(log.rows[5].lineNumber, 9);
}

TEST(EventLog, EmptyLogIsAcceptedAndBadHeadersAreRefused) {
  EXPECT_TRUE(ParseEventLog("").empty);
  // Month 13 shows that the header's date is checked for range and not only for shape. The last
  // text has a good header, yet a stray byte on a later line refuses the whole log.
  for (const char* text : {"garbage\r\n", "2026-03-01T10:00:00 :> seven\r\n", "2026-13-01T10:00:00 :> 7\r\n",
                           "2026-03-01T10:00:00 :> 7 :> 8\r\n", "2026-03-01T10:00:00 :> 7\r\n\xFF\r\n"}) {
    EXPECT_EQ(RefusalStatus([&] { ParseEventLog(text); }), 400) << text;
  }
}

TEST(Payload, ReadsSectionsAndTheBlankBeforeAColon) {
  const Payload payload = ParsePayload(
      "*CONFIG#0*SYSINFO#34*INSTRUCTIONS#60\n****CONFIG\nLOGSEQ:5\nPRIVACYMODE:0\n****SYSINFO\nOSWORDLENGTH :64\n"
      "OS:Win: 11\n****INSTRUCTIONS\nSendReachOut:1\nFTlist:a;b");
  EXPECT_EQ(payload.Value("SYSINFO", "OSWORDLENGTH"), "64");
  EXPECT_EQ(payload.Value("SYSINFO", "OS"), "Win: 11");  // split at the first colon only
  // The payload spells this key FTlist: lookup ignores case.
  EXPECT_EQ(payload.Value("INSTRUCTIONS", "ftlist"), "a;b");
  EXPECT_FALSE(payload.Value("LOGINFO", "SESSIONS").has_value());
}

TEST(Payload, RefusesTextsThatAreNotPayloads) {
  for (const char* text : {"", "****CONFIG\nA:1", "*CONFIG#0\n****CONFIG\nLOGSEQ:1",  // no INSTRUCTIONS
                           "*CONFIG#0\nstray\n****CONFIG\n****INSTRUCTIONS\nSendReachOut:1",
                           "*CONFIG#0\n****CONFIG\nno colon\n****INSTRUCTIONS\nSendReachOut:1"}) {
    EXPECT_EQ(RefusalStatus([&] { ParsePayload(text); }), 400) << text;
  }
}

// Each ill-formed part of UTF-8 is refused by the check and becomes one U+FFFD
// per maximal part when replaced; well-formed text passes both unchanged.
TEST(Utf8, ChecksAndReplacesByTheWellFormedSequences) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string text;
    std::string replaced;  // equal to text when it is well-formed
  };
  // A maximal part is the longest start of a valid sequence. After E0 the byte 9F is not allowed,
  // so E0 9F BF gives three marks, while F0 9F 98 is a good start that merely ends too soon and
  // gives one.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII with controls", std::string("a\0b\x7f", 4), std::string("a\0b\x7f", 4)},
      {"two, three and four bytes", "\xC2\x80\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"bytes that lead nothing", "\xC0\xC1\xF5\xFF", r + r + r + r},
      {"an overlong two-byte form", "\xC1\xBF", r + r},
      {"an overlong three-byte form", "\xE0\x9F\xBF", r + r + r},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", r + r + r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut short at the end", "a\xF0\x9F\x98", "a" + r},
      {"cut short by ASCII",
       "\xE2\x82"
       "a",
       r + "a"},
      {"cut short by a new lead", "\xE2\xC3\xBC", r + "\xC3\xBC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.replaced == c.text) << c.name;
    EXPECT_EQ(ReplaceIllFormedUtf8(c.text), c.replaced) << c.name;
    EXPECT_TRUE(IsValidUtf8(ReplaceIllFormedUtf8(c.text))) << c.name;
  }
}

// Engines hand every cell over as text; PostgreSQL gives sums as "12.0".
TEST(SqlRow, ReadsIntegersAsTheEnginesWriteThem) {
  const SqlRow row({"12", "12.0", "-3", " +7 ", std::nullopt, "9223372036854775807"});
  EXPECT_EQ(row.Int(0), 12);
  EXPECT_EQ(row.Int(1), 12);
  EXPECT_EQ(row.Int(2), -3);
  EXPECT_EQ(row.Int(3), 7);
  EXPECT_EQ(row.Int(4), 0);  // NULL
  EXPECT_EQ(row.Int(5), INT64_MAX);
  // An empty text throws although NULL above reads as 0, and the long number is INT64_MAX plus
  // one, which must not wrap around.
  for (const char* text : {"", "x", "1x", "9223372036854775808", "+", ".5", "1 2"}) {
    EXPECT_THROW(SqlRow({text}).Int(0), DatabaseError) << text;
  }
}

}  // namespace
}  // namespace Quenwick::Server
