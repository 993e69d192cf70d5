// qwconfig.xml: its exact form, reading it back, and its secrets at rest.
#include "config/StateFileFixture.h"

namespace Quenwick::Tracker::Config {
namespace {

using Platform::Ticks;
using Testing::UtcInstant;

class ConfigurationFileTest : public Testing::StateFileTest {};

constexpr const char* kSecretMembers[] = {"PRKExponent", "PRKModulus", "PRKp", "PRKq", "PRKdP", "PRKdQ", "PRKqInv"};

// A record with every member set away from its default.
std::shared_ptr<ConfigurationObj> FullRecord() {
  auto record = std::make_shared<ConfigurationObj>();
  record->Update([](ConfigurationValues& v) {
    v.Proxy = std::make_shared<QWProxy>();
    v.Proxy->SetAddress("http://proxy.example:3128");
    v.Proxy->SetUsername("user");
    v.CallHomeUrl = "http://analytics.example/kt.req";
    v.PrivacyMode = QWPrivacyMode::Low;
    v.FileSizeThresholdKB = 2048;
    v.LogFull = true;
    v.SystemInfoCheckTimeThreshold = 12;
    v.LastSystemInfoCheck = UtcInstant(2013, 6, 1, 14, 5, 9) + Ticks(1234567);
    v.MTime = 1370095509123;
    v.ProductInfoSectionChange = 1;
    v.FTFlag = 0;
    v.SEQ = 17;
    v.LastVerCheck = UtcInstant(2013, 6, 1, 14, 5, 9) + Ticks(5000000);
    v.VerCheckTimeThreshold = 45;
    v.LastMessageCheck = std::nullopt;
    v.MessageCheckTimeThreshold = 5;
    v.LastSync = UtcInstant(2013, 5, 2, 14, 5, 9);
    v.SyncTimeThreshold = 60;
    v.ProdEdition = "";
    v.SPUK = "c2VydmVy";
    v.CleanPUK = "bW9k";
    v.PUK = "bW9k";
    v.ProdBuildNum = "1234";
    v.ProdVer = "5.6";
    v.DebugEnabled = 3;
    v.ProductLanguage = "de-DE";
    v.ClientID = "client-1";
    v.SDKBuiltFor = "cpp";
    v.PRKExponent = "ZA==";
    v.PRKModulus = "bW9k";
    v.PRKp = "cA==";
    v.PRKq = "cQ==";
    v.PRKdP = "ZFA=";
    v.PRKdQ = "ZFE=";
    v.PRKqInv = "cUludg==";
    v.FeatureList = {Feature("Open & Save", true), Feature("Export", false)};
    v.FeatureWhitelist = {"Open & Save"};
    v.SessionID = "d2b2a7c0-0000-4000-8000-000000000000";
    v.BuildKey = "build-key";
  });
  return record;
}

constexpr const char* kGoldenFull =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<ConfigurationObj xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
    "  <Proxy>\r\n"
    "    <Address>http://proxy.example:3128</Address>\r\n"
    "    <Username>user</Username>\r\n"
    "    <Password />\r\n"
    "  </Proxy>\r\n"
    "  <CallHomeUrl>http://analytics.example/kt.req</CallHomeUrl>\r\n"
    "  <PrivacyMode>Low</PrivacyMode>\r\n"
    "  <FileSizeThresholdKB>2048</FileSizeThresholdKB>\r\n"
    "  <LogFull>true</LogFull>\r\n"
    "  <SystemInfoCheckTimeThreshold>12</SystemInfoCheckTimeThreshold>\r\n"
    "  <LastSystemInfoCheck>2013-06-01T16:05:09.1234567+02:00</LastSystemInfoCheck>\r\n"
    "  <MTime>1370095509123</MTime>\r\n"
    "  <ProductInfoSectionChange>1</ProductInfoSectionChange>\r\n"
    "  <FTFlag>0</FTFlag>\r\n"
    "  <SEQ>17</SEQ>\r\n"
    "  <LastVerCheck>2013-06-01T16:05:09.5+02:00</LastVerCheck>\r\n"
    "  <VerCheckTimeThreshold>45</VerCheckTimeThreshold>\r\n"
    "  <LastMessageCheck>0001-01-01T00:00:00</LastMessageCheck>\r\n"
    "  <MessageCheckTimeThreshold>5</MessageCheckTimeThreshold>\r\n"
    "  <LastSync>2013-05-02T16:05:09+02:00</LastSync>\r\n"
    "  <SyncTimeThreshold>60</SyncTimeThreshold>\r\n"
    "  <ProdEdition />\r\n"
    "  <SPUK>c2VydmVy</SPUK>\r\n"
    "  <CleanPUK>bW9k</CleanPUK>\r\n"
    "  <PUK>bW9k</PUK>\r\n"
    "  <ProdBuildNum>1234</ProdBuildNum>\r\n"
    "  <ProdVer>5.6</ProdVer>\r\n"
    "  <DebugEnabled>3</DebugEnabled>\r\n"
    "  <ProductLanguage>de-DE</ProductLanguage>\r\n"
    "  <ClientID>client-1</ClientID>\r\n"
    "  <SDKBuiltFor>cpp</SDKBuiltFor>\r\n"
    "  <SDKVersion>2.6.3.cpp</SDKVersion>\r\n"
    "  <PRKExponent>*</PRKExponent>\r\n"
    "  <PRKModulus>*</PRKModulus>\r\n"
    "  <PRKp>*</PRKp>\r\n"
    "  <PRKq>*</PRKq>\r\n"
    "  <PRKdP>*</PRKdP>\r\n"
    "  <PRKdQ>*</PRKdQ>\r\n"
    "  <PRKqInv>*</PRKqInv>\r\n"
    "  <FeatureList>\r\n"
    "    <Feature>\r\n"
    "      <FeatureName>Open &amp; Save</FeatureName>\r\n"
    "      <Sent>true</Sent>\r\n"
    "    </Feature>\r\n"
    "    <Feature>\r\n"
    "      <FeatureName>Export</FeatureName>\r\n"
    "      <Sent>false</Sent>\r\n"
    "    </Feature>\r\n"
    "  </FeatureList>\r\n"
    "  <FeatureWhitelist>\r\n"
    "    <string>Open &amp; Save</string>\r\n"
    "  </FeatureWhitelist>\r\n"
    "</ConfigurationObj>";

// Checks that every secret element unprotects to `plain` of the record and
// replaces its (randomly sealed) text by "*", so the rest compares byte by byte.
std::string WithSecretsChecked(std::string file, const ConfigurationValues& plain) {
  const std::optional<std::string> ConfigurationValues::*fields[] = {
      &ConfigurationValues::PRKExponent, &ConfigurationValues::PRKModulus, &ConfigurationValues::PRKp,
      &ConfigurationValues::PRKq,        &ConfigurationValues::PRKdP,      &ConfigurationValues::PRKdQ,
      &ConfigurationValues::PRKqInv};
  for (std::size_t i = 0; i < std::size(kSecretMembers); ++i) {
    const std::string name = kSecretMembers[i];
    const std::string sealed = Testing::StateFileTest::ElementText(file, name);
    EXPECT_NE(sealed, *(plain.*fields[i])) << name << " is written plain";
    EXPECT_EQ(Testing::StateFileTest::Unprotected(sealed), *(plain.*fields[i])) << name;
    file = Testing::StateFileTest::WithElementText(file, name, "*");
  }
  return file;
}

TEST_F(ConfigurationFileTest, WritesTheGoldenFileByteForByte) {
  const auto record = FullRecord();
  Configuration::SaveConfig(*record);
  EXPECT_EQ(WithSecretsChecked(ConfigFileText(), record->Snapshot()), kGoldenFull);
}

TEST_F(ConfigurationFileTest, ANewRecordWritesItsDefaults) {
  Configuration::SaveConfig(ConfigurationObj());
  EXPECT_EQ(ConfigFileText(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<ConfigurationObj xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
            "  <CallHomeUrl>http://localhost/kt.req</CallHomeUrl>\r\n"
            "  <PrivacyMode>Off</PrivacyMode>\r\n"
            "  <FileSizeThresholdKB>1024</FileSizeThresholdKB>\r\n"
            "  <LogFull>false</LogFull>\r\n"
            "  <SystemInfoCheckTimeThreshold>24</SystemInfoCheckTimeThreshold>\r\n"
            "  <LastSystemInfoCheck>0001-01-01T00:00:00</LastSystemInfoCheck>\r\n"
            "  <MTime>0</MTime>\r\n"
            "  <ProductInfoSectionChange>0</ProductInfoSectionChange>\r\n"
            "  <FTFlag>1</FTFlag>\r\n"
            "  <SEQ>0</SEQ>\r\n"
            "  <LastVerCheck>0001-01-01T00:00:00</LastVerCheck>\r\n"
            "  <VerCheckTimeThreshold>30</VerCheckTimeThreshold>\r\n"
            "  <LastMessageCheck>0001-01-01T00:00:00</LastMessageCheck>\r\n"
            "  <MessageCheckTimeThreshold>1</MessageCheckTimeThreshold>\r\n"
            "  <LastSync>2013-05-02T16:05:09.1234567+02:00</LastSync>\r\n"
            "  <SyncTimeThreshold>30</SyncTimeThreshold>\r\n"
            "  <ProdEdition />\r\n"
            "  <SPUK />\r\n"
            "  <ProdBuildNum />\r\n"
            "  <ProdVer />\r\n"
            "  <DebugEnabled>0</DebugEnabled>\r\n"
            "  <ProductLanguage />\r\n"
            "  <ClientID />\r\n"
            "  <SDKVersion>2.6.3.net</SDKVersion>\r\n"
            "  <FeatureList />\r\n"
            "  <FeatureWhitelist />\r\n"
            "</ConfigurationObj>");
}

TEST_F(ConfigurationFileTest, ReadsBackWhatItWrote) {
  const auto record = FullRecord();
  Configuration::SaveConfig(*record);
  const auto back = Configuration::ReadConfigFile();
  ASSERT_TRUE(back);
  const ConfigurationValues v = back->Snapshot();
  const ConfigurationValues w = record->Snapshot();
  EXPECT_EQ(v.LastSystemInfoCheck, w.LastSystemInfoCheck);
  EXPECT_EQ(v.LastVerCheck, w.LastVerCheck);
  EXPECT_EQ(v.LastMessageCheck, std::nullopt);
  EXPECT_EQ(v.LastSync, w.LastSync);
  EXPECT_EQ(v.PrivacyMode, QWPrivacyMode::Low);
  EXPECT_EQ(v.MTime, w.MTime);
  EXPECT_EQ(v.PRKqInv, w.PRKqInv);
  EXPECT_EQ(v.FeatureList, w.FeatureList);
  EXPECT_EQ(v.FeatureWhitelist, w.FeatureWhitelist);
  EXPECT_EQ(v.FingerPrint, std::nullopt);
  ASSERT_TRUE(v.Proxy);
  EXPECT_EQ(v.Proxy->Address(), "http://proxy.example:3128");
  EXPECT_EQ(v.Proxy->Password(), "");
  // Never stored: back at their defaults.
  EXPECT_EQ(v.SessionID, "NA");
  EXPECT_EQ(v.BuildKey, "");
  // Everything else: the same file again.
  Configuration::SaveConfig(*back);
  EXPECT_EQ(WithSecretsChecked(ConfigFileText(), v), kGoldenFull);
}

TEST_F(ConfigurationFileTest, ReadingKeepsTheInvariants) {
  const struct {
    int sync, message;
    int readSync, readMessage;
  } cases[] = {{10, 0, 30, 1}, {29, -5, 30, 1}, {30, 1, 30, 1}, {45, 7, 45, 7}};
  for (const auto& c : cases) {
    WriteConfigFile(FileWith("<SyncTimeThreshold>" + std::to_string(c.sync) + "</SyncTimeThreshold>" +
                             "<MessageCheckTimeThreshold>" + std::to_string(c.message) +
                             "</MessageCheckTimeThreshold>"));
    const auto record = Configuration::ReadConfigFile();
    ASSERT_TRUE(record);
    const ConfigurationValues v = record->Snapshot();
    EXPECT_EQ(v.SyncTimeThreshold, c.readSync) << c.sync;
    EXPECT_EQ(v.MessageCheckTimeThreshold, c.readMessage) << c.message;
    // Updates in memory keep them too.
    record->Update([](ConfigurationValues& u) { u.SyncTimeThreshold = 1; });
    EXPECT_EQ(record->Read([](const ConfigurationValues& u) { return u.SyncTimeThreshold; }), 30);
  }
}

TEST_F(ConfigurationFileTest, AcceptsAnyOrderIgnoresUnknownElementsAndKeepsDefaults) {
  WriteConfigFile(
      FileWith("<FutureMember><Nested>1</Nested></FutureMember>"
               "<SEQ>5</SEQ>"
               "<SDKVersion>9.9.9.other</SDKVersion>"
               "<SessionID>from-file</SessionID>"
               "<FeatureWhitelist><string>b</string><int>3</int><string /></FeatureWhitelist>"
               "<ClientID>abc</ClientID>"
               "<Proxy><Password>plain-pw</Password><Extra /></Proxy>"
               "<LastVerCheck>2013-06-01T12:00:00Z</LastVerCheck>"));
  const auto record = Configuration::ReadConfigFile();
  ASSERT_TRUE(record);
  const ConfigurationValues v = record->Snapshot();
  EXPECT_EQ(v.SEQ, 5);
  EXPECT_EQ(v.ClientID, "abc");
  EXPECT_EQ(v.FeatureWhitelist, (std::vector<std::string>{"b", ""}));
  EXPECT_EQ(v.LastVerCheck, UtcInstant(2013, 6, 1, 12, 0, 0));
  EXPECT_EQ(v.SessionID, "NA");
  ASSERT_TRUE(v.Proxy);
  EXPECT_EQ(v.Proxy->Address(), "");
  EXPECT_EQ(v.Proxy->Password(), "plain-pw");
  // Missing members: the defaults of a new record.
  EXPECT_EQ(v.CallHomeUrl, kDefaultCallHomeUrl);
  EXPECT_EQ(v.FTFlag, 1);
  EXPECT_EQ(v.FileSizeThresholdKB, 1024);
  EXPECT_EQ(v.LastSync, Noon() - std::chrono::days(30));
  EXPECT_FALSE(v.PUK);
  EXPECT_EQ(record->SDKVersion(), "2.6.3.net");
  EXPECT_EQ(record->SDKVersion(), std::string(QW_VERSION_STRING) + ".net") << "the build's version, from one place";

  Configuration::SaveConfig(*record);
  const std::string file = ConfigFileText();
  EXPECT_EQ(ElementText(file, "SDKVersion"), "2.6.3.net");
  EXPECT_EQ(file.find("FutureMember"), std::string::npos);
  EXPECT_EQ(file.find("SessionID"), std::string::npos);
  EXPECT_EQ(Unprotected(ElementText(file, "Password")), "plain-pw");
}

TEST_F(ConfigurationFileTest, OneMalformedValueRejectsTheWholeFile) {
  const char* cases[] = {
      "<SEQ>abc</SEQ>",
      "<SEQ></SEQ>",
      "<FTFlag>2147483648</FTFlag>",
      "<MTime>12.5</MTime>",
      "<LogFull>yes</LogFull>",
      "<PrivacyMode>off</PrivacyMode>",
      "<PrivacyMode>1</PrivacyMode>",
      "<LastSync>2013-13-01T00:00:00</LastSync>",
      "<LastSync>2013-02-30T00:00:00</LastSync>",
      "<LastSync>2013-06-01 16:05:09</LastSync>",
      "<LastSync>2013-06-01T16:05:09+2:00</LastSync>",
      "<LastSync>2013-06-01T16:05:09.</LastSync>",
      "<LastSync>yesterday</LastSync>",
      "<FeatureList><Feature><FeatureName>a</FeatureName><Sent>maybe</Sent></Feature></FeatureList>",
      "<ProdVer><Major>1</Major></ProdVer>",
  };
  for (const char* bad : cases) {
    WriteConfigFile(FileWith(std::string("<ClientID>abc</ClientID>") + bad + "<SEQ2>1</SEQ2>"));
    EXPECT_FALSE(Configuration::ReadConfigFile()) << bad;
  }
  // One line for each rejected file.
  EXPECT_EQ(Testing::ReadLines(folder.File("qwDebug.log")).size(), std::size(cases));

  WriteConfigFile("<?xml version=\"1.0\"?><SysInfoObj><ClientID>abc</ClientID></SysInfoObj>");
  EXPECT_FALSE(Configuration::ReadConfigFile());
  const std::string full = FileWith("<ClientID>abc</ClientID><SEQ>3</SEQ>");
  WriteConfigFile(full.substr(0, full.size() - 10));  // torn
  EXPECT_FALSE(Configuration::ReadConfigFile());
}

TEST_F(ConfigurationFileTest, DateTimeForms) {
  const struct {
    Platform::Instant at;
    int offsetMinutes;
    const char* text;
  } cases[] = {
      {UtcInstant(2013, 6, 1, 14, 5, 9) + Ticks(1234567), 120, "2013-06-01T16:05:09.1234567+02:00"},
      {UtcInstant(2013, 6, 1, 14, 5, 9) + Ticks(1000), 120, "2013-06-01T16:05:09.0001+02:00"},
      {UtcInstant(2013, 1, 1, 3, 0, 0), -300, "2012-12-31T22:00:00-05:00"},
      {UtcInstant(2020, 2, 29, 23, 59, 59) + Ticks(9999999), 0, "2020-02-29T23:59:59.9999999+00:00"},
      {UtcInstant(2021, 7, 1, 0, 0, 0), 330, "2021-07-01T05:30:00+05:30"},
  };
  for (const auto& c : cases) {
    clock.SetOffset(std::chrono::minutes(c.offsetMinutes));
    EXPECT_EQ(FormatDateTime(c.at), c.text);
    EXPECT_EQ(ParseDateTime(c.text), c.at) << c.text;
  }
  clock.SetOffset(std::chrono::hours(-5));
  const struct {
    const char* text;
    DateTime at;
  } reads[] = {
      {"0001-01-01T00:00:00", std::nullopt},
      {"2013-06-01T16:05:09Z", UtcInstant(2013, 6, 1, 16, 5, 9)},
      {" 2013-06-01T16:05:09+02:00\r\n", UtcInstant(2013, 6, 1, 14, 5, 9)},
      {"2013-06-01T16:05:09", UtcInstant(2013, 6, 1, 21, 5, 9)},  // local wall clock at -05:00
      {"2013-06-01T16:05:09.123456789Z", UtcInstant(2013, 6, 1, 16, 5, 9) + Ticks(1234567)},
  };
  for (const auto& r : reads) EXPECT_EQ(ParseDateTime(r.text), r.at) << r.text;
  EXPECT_EQ(FormatDateTime(std::nullopt), "0001-01-01T00:00:00");
}

TEST_F(ConfigurationFileTest, APlainPrivateKeyIsReadAndThenWrittenProtected) {
  std::string members = "<ClientID>abc</ClientID>";
  for (const char* name : kSecretMembers) members += std::string("<") + name + ">AQAB" + name + "</" + name + ">";
  members += "<Proxy><Address>http://p:1</Address><Username>u</Username><Password>pw</Password></Proxy>";
  WriteConfigFile(FileWith(members));
  const auto record = Configuration::ReadConfigFile();
  ASSERT_TRUE(record);
  EXPECT_EQ(*record->Snapshot().PRKdQ, "AQABPRKdQ");
  EXPECT_EQ(record->Snapshot().Proxy->Password(), "pw");

  Configuration::SaveConfig(*record);
  const std::string file = ConfigFileText();
  for (const char* name : kSecretMembers) {
    const std::string sealed = ElementText(file, name);
    EXPECT_EQ(sealed.find(name), std::string::npos) << name;
    EXPECT_EQ(Unprotected(sealed), std::string("AQAB") + name);
  }
  EXPECT_NE(ElementText(file, "Password"), "pw");
  EXPECT_EQ(Unprotected(ElementText(file, "Password")), "pw");
  // And reading the protected file gives the plain values again.
  EXPECT_EQ(*Configuration::ReadConfigFile()->Snapshot().PRKdQ, "AQABPRKdQ");
}

TEST_F(ConfigurationFileTest, SecretsDoNotUnprotectOnAnotherMachine) {
  const auto record = FullRecord();
  record->Update([](ConfigurationValues& v) { v.Proxy->SetPassword("proxy-secret"); });
  Configuration::SaveConfig(*record);
  const std::string file = ConfigFileText();

  Platform::Testing::SetMachineIdentityForTesting("machine-B");
  EXPECT_EQ(Unprotected(ElementText(file, "PRKModulus")), "");
  const auto copy = Configuration::ReadConfigFile();
  ASSERT_TRUE(copy);
  // The sealed texts are all the copy has: taken as they stand, never the secret.
  EXPECT_EQ(*copy->Snapshot().PRKModulus, ElementText(file, "PRKModulus"));
  EXPECT_NE(copy->Snapshot().Proxy->Password(), "proxy-secret");

  Platform::Testing::SetMachineIdentityForTesting("machine-A");
  EXPECT_EQ(*Configuration::ReadConfigFile()->Snapshot().PRKModulus, "bW9k");
  EXPECT_EQ(Configuration::ReadConfigFile()->Snapshot().Proxy->Password(), "proxy-secret");
}

TEST_F(ConfigurationFileTest, WithoutAMachineIdentityNothingIsSavedAndNoSecretLogged) {
  Configuration::SaveConfig(ConfigurationObj());
  const std::string before = ConfigFileText();
  Platform::Testing::SetMachineIdentityForTesting("");
  const auto record = FullRecord();
  record->Update([](ConfigurationValues& v) { v.PRKExponent = "UHJpdmF0ZUV4cG9uZW50"; });
  Configuration::SaveConfig(*record);
  EXPECT_EQ(ConfigFileText(), before);  // never a secret in the clear
  const std::string log = folder.DebugLog();
  EXPECT_NE(log.find("SaveConfig"), std::string::npos);
  EXPECT_EQ(log.find("UHJpdmF0ZUV4cG9uZW50"), std::string::npos);
}

}  // namespace
}  // namespace Quenwick::Tracker::Config
