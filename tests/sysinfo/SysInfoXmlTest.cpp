// qwinfo.xml: the exact text the writer produces and what the reader accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoXml.h"

namespace Quenwick::Testing {
namespace {

using Tracker::SystemInfo::SysInfo;
using Tracker::SystemInfo::SysInfoObj;
namespace Xml = Tracker::SystemInfo::SysInfoXml;

// Shared by the byte-for-byte test and the read-back test, so a changed value here also needs a
// change in the expected file text. It holds a negative number, a fraction, an absent text, an
// empty list and an empty list entry, each of which is written in its own way.
SysInfoObj SampleRecord() {
  SysInfoObj record;
  record.CLRVersion = {"2.0.50727 2", "4 0"};
  record.UTCOffset = 5.5;
  record.CPUArchitecture = 64;
  record.OsWordLength = 64;
  record.CoreCount = 8;
  record.ProcessorCount = 2;
  record.LidPresent = true;
  record.HasBattery = false;
  record.PartOfDomain = true;
  record.ScreenCount = 2;
  record.CurrentUICulture = 1033;
  record.CurrentCulture = -7;
  record.RAM = "8192";
  // OS stays absent: its element is left out.
  record.MACAddress = {"00:1A:2B:3C:4D:5E", ""};
  // Holds characters that need escaping in XML and ends in a blank that must survive. In element
  // text the quotes stay as they are, while <, > and & become entities.
  record.CPU = {"GenuineIntel Intel(R) Core(TM) i7 <x> & \"y\" "};
  // GPU stays empty.
  record.ScreenRes = "Primary: {Width=1920, Height=1080}/nOther: {Width 1280, Height 1024}";
  return record;
}

// Pins down three kinds of nothing: an absent text has no element (OS), an empty list is a single
// closed element (GPU), and an empty entry is a closed string element inside its list
// (MACAddress). Lines end in CRLF, with none after the final tag.
TEST(SysInfoXmlTest, FileTextByteForByte) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<SysInfoObj xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
      "  <CLRVersion>\r\n"
      "    <string>2.0.50727 2</string>\r\n"
      "    <string>4 0</string>\r\n"
      "  </CLRVersion>\r\n"
      "  <UTCOffset>5.5</UTCOffset>\r\n"
      "  <CPUArchitecture>64</CPUArchitecture>\r\n"
      "  <OsWordLength>64</OsWordLength>\r\n"
      "  <CoreCount>8</CoreCount>\r\n"
      "  <ProcessorCount>2</ProcessorCount>\r\n"
      "  <LidPresent>true</LidPresent>\r\n"
      "  <HasBattery>false</HasBattery>\r\n"
      "  <PartOfDomain>true</PartOfDomain>\r\n"
      "  <ScreenCount>2</ScreenCount>\r\n"
      "  <CurrentUICulture>1033</CurrentUICulture>\r\n"
      "  <CurrentCulture>-7</CurrentCulture>\r\n"
      "  <RAM>8192</RAM>\r\n"
      "  <MACAddress>\r\n"
      "    <string>00:1A:2B:3C:4D:5E</string>\r\n"
      "    <string />\r\n"
      "  </MACAddress>\r\n"
      "  <CPU>\r\n"
      "    <string>GenuineIntel Intel(R) Core(TM) i7 &lt;x&gt; &amp; \"y\" </string>\r\n"
      "  </CPU>\r\n"
      "  <GPU />\r\n"
      "  <ScreenRes>Primary: {Width=1920, Height=1080}/nOther: {Width 1280, Height 1024}</ScreenRes>\r\n"
      "</SysInfoObj>";
  EXPECT_EQ(Xml::ToFileText(SampleRecord()), expected);
}

// The placeholder record is not a default one: its texts are "NA" and its lists hold a single
// "NA", so each element is present, while numbers are 0 and flags false.
TEST(SysInfoXmlTest, EmptyRecordText) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<SysInfoObj xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
      "  <CLRVersion>\r\n    <string>NA</string>\r\n  </CLRVersion>\r\n"
      "  <UTCOffset>0</UTCOffset>\r\n"
      "  <CPUArchitecture>0</CPUArchitecture>\r\n"
      "  <OsWordLength>0</OsWordLength>\r\n"
      "  <CoreCount>0</CoreCount>\r\n"
      "  <ProcessorCount>0</ProcessorCount>\r\n"
      "  <LidPresent>false</LidPresent>\r\n"
      "  <HasBattery>false</HasBattery>\r\n"
      "  <PartOfDomain>false</PartOfDomain>\r\n"
      "  <ScreenCount>0</ScreenCount>\r\n"
      "  <CurrentUICulture>0</CurrentUICulture>\r\n"
      "  <CurrentCulture>0</CurrentCulture>\r\n"
      "  <RAM>NA</RAM>\r\n"
      "  <OS>NA</OS>\r\n"
      "  <MACAddress>\r\n    <string>NA</string>\r\n  </MACAddress>\r\n"
      "  <CPU>\r\n    <string>NA</string>\r\n  </CPU>\r\n"
      "  <GPU>\r\n    <string>NA</string>\r\n  </GPU>\r\n"
      "  <ScreenRes>NA</ScreenRes>\r\n"
      "</SysInfoObj>";
  EXPECT_EQ(Xml::ToFileText(SysInfo::PopulateEmptyInfo()), expected);
}

TEST(SysInfoXmlTest, UtcOffsetIsTheShortestRoundTripText) {
  // Whole numbers drop the decimal point, so -4.0 becomes "-4", and 0.1 must not show the digits
  // of its binary approximation.
  const std::pair<double, const char*> cases[] = {{0.0, "0"},     {5.5, "5.5"},     {-4.0, "-4"},
                                                  {-3.5, "-3.5"}, {12.75, "12.75"}, {0.1, "0.1"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(Xml::FormatDouble(value), text);
  // A third of an hour has no short form; its text still reads back exactly.
  const double third = 1.0 / 3.0;
  const std::string text = Xml::FormatDouble(third);
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  // Exact comparison is intended: the shortest round-trip text identifies one double, so any
  // difference means that digits were lost.
  EXPECT_EQ(back, third);
  EXPECT_EQ(text, "0.3333333333333333");
}

TEST(SysInfoXmlTest, RecordsReadBackEqual) {
  SysInfoObj unusual = SampleRecord();
  // Must come back as an empty text and not as an absent one, the state OS has in SampleRecord.
  unusual.OS = "";                          // present but empty
  // An XML parser turns a bare CRLF into LF, and XML 1.0 does not allow the character 1 at all, so
  // writer and reader have to agree on an encoding for both.
  unusual.RAM = "line\r\nbreak\ttab \x01";  // characters a reader's line-end handling would change
  unusual.GPU = {" ", "a&b"};               // a blank-only entry survives
  unusual.UTCOffset = -1.0 / 3.0;
  // The last record is default-constructed, which covers absent texts and empty lists in a record
  // where nothing was set.
  for (const SysInfoObj& record : {SampleRecord(), unusual, SysInfo::PopulateEmptyInfo(), SysInfoObj{}}) {
    EXPECT_EQ(Xml::FromFileText(Xml::ToFileText(record)), record) << Xml::ToFileText(record);
  }
}

TEST(SysInfoXmlTest, ReaderIsTolerant) {
  // A byte-order mark, LF line ends, shuffled and repeated elements, unknown
  // elements, missing ones, a nil text, spacing around numbers.
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<SysInfoObj xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "  <ScreenRes>Primary: {Width=1, Height=2}</ScreenRes>\n"
      "  <Unknown><string>x</string></Unknown>\n"
      "  <CPU><string>A</string><other>skip</other></CPU>\n"
      "  <CoreCount> 4 </CoreCount>\n"
      "  <CPU><string>B</string></CPU>\n"
      "  <OS />\n"
      "  <RAM xsi:nil=\"true\" />\n"
      "  <UTCOffset>-3.5</UTCOffset>\n"
      "  <HasBattery>1</HasBattery>\n"
      "</SysInfoObj>";
  // Starts from the defaults, since a missing element leaves its field untouched. RAM is not set
  // below either: a nil element counts as absent, unlike the closed OS element, which gives an
  // empty text.
  SysInfoObj expected;
  expected.ScreenRes = "Primary: {Width=1, Height=2}";
  // Repeated CPU elements add to one list instead of replacing it. The <other> child is skipped,
  // and the string inside <Unknown> ends up in no field.
  expected.CPU = {"A", "B"};
  expected.CoreCount = 4;
  expected.OS = "";
  expected.UTCOffset = -3.5;
  // XML booleans may be written as 1 or 0 as well as true or false.
  expected.HasBattery = true;
  EXPECT_EQ(Xml::FromFileText(text), expected);
}

// Damage raises an error instead of yielding a partly filled record. The cases cover empty and
// non-XML input, a missing end tag, a wrong root element, and values that do not fit their field:
// 99999999999 exceeds the 32-bit maximum of 2147483647, -1 is refused for CPUArchitecture although
// CurrentCulture accepts -7, and "5,5" uses a decimal comma.
TEST(SysInfoXmlTest, ReaderRejectsWhatIsNoRecord) {
  const char* cases[] = {
      "",
      "not xml at all",
      "<SysInfoObj><CoreCount>4</CoreCount>",  // cut short
      "<ConfigurationObj><CoreCount>4</CoreCount></ConfigurationObj>",
      "<SysInfoObj><CoreCount>four</CoreCount></SysInfoObj>",
      "<SysInfoObj><CoreCount>99999999999</CoreCount></SysInfoObj>",
      "<SysInfoObj><CPUArchitecture>-1</CPUArchitecture></SysInfoObj>",
      "<SysInfoObj><LidPresent>yes</LidPresent></SysInfoObj>",
      "<SysInfoObj><UTCOffset>5,5</UTCOffset></SysInfoObj>",
  };
  // Callers can rely on std::runtime_error, or a type derived from it, for each of these inputs;
  // another exception type fails the test.
  for (const char* text : cases) EXPECT_THROW(Xml::FromFileText(text), std::runtime_error) << text;
}

}  // namespace
}  // namespace Quenwick::Testing
