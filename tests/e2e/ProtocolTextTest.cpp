// The request texts byte for byte and the readers of the answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/AppState.h"
#include "core/Common.h"
#include "e2e/E2eFixture.h"
#include "platform/Clock.h"
#include "reachout/ReachOut.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using Tracker::AppState;
using Tracker::Common;
using Tracker::FileHandler;
using Tracker::Config::ConfigurationValues;
using Tracker::Config::Feature;
using Tracker::Transmit::CallHome;

// Pins down the request texts that CallHome builds and what its parsers make of an answer. The
// fixture loads a client state with known values, a client key pair, a separate server key and a
// stopped clock, which makes all but the signed and coded parts of a request predictable. Builder
// tests compare whole strings; parser tests feed in an answer, then look at the stop flag, the
// loaded state and the files. Nothing here starts the library or sends a request. PercentDecode
// turns an encoded signature back into the text that can be verified.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the percent sign: in "%41" the index 0 + 2 is below the size 3,
    // while a cut-off "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits; the loop's own increment steps past the percent sign.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class ProtocolTextTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    ::setenv("LC_ALL", "C", 1);
    auto settings = Settings("http://127.0.0.1:9/kt.req");
    AppState::Get().SetQwc(settings);
    AppState::Get().SetProductID("prod 1");
    state = std::make_shared<Tracker::Config::ConfigurationObj>();
    AppState::Get().SetConfigObj(state);
    Tracker::Config::Configuration::CreateKeyPair(*state);
    const auto serverKey = Tracker::GenerateKeyTexts(1024);
    state->Update([&](ConfigurationValues& v) {
      v.ClientID = "client/1+";
      v.FingerPrint = "fp=";
      v.SPUK = serverKey.modulus;
      v.BuildKey = "201301010000000000000000";
      v.SEQ = 5;
    });
  }
  void TearDown() override {}
  void Set(const std::function<void(ConfigurationValues&)>& change) { state->Update(change); }

  // 2024-01-02T03:04:05.25Z is 1704164645.25 in Unix seconds, the timestamp expected in the
  // requests.
  FakeClock clock{UtcInstant(2024, 1, 2, 3, 4, 5) + std::chrono::milliseconds(250)};
  std::shared_ptr<Tracker::Config::ConfigurationObj> state;
};

TEST_F(ProtocolTextTest, BuildParamsEncodesEveryValueAndSignsTheRawText) {
  // Mixes separators, a line feed and a two-byte letter, which must be encoded, with the four
  // marks ~.-_ that must pass unchanged.
  const std::string reqData = "a&b=c+d\nü~.-_";
  const std::string params = CallHome::BuildParams("sync", reqData);
  const std::string expectedStart =
      "rtype=sync&productid=prod%201&clientid=client%2F1%2B&timestamp=1704164645.25&fingerprint=fp%3D"
      "&sdkversion=2.6.3.net&reqdata=a%26b%3Dc%2Bd%0A%C3%BC~.-_&mcode=";
  // Stops the test on a mismatch, because the length of this start is used below to find where the
  // mcode value begins.
  ASSERT_EQ(params.substr(0, expectedStart.size()), expectedStart);
  const auto pen = params.find("&pencode=");
  ASSERT_NE(pen, std::string::npos);
  const std::string mcode = PercentDecode(params.substr(expectedStart.size(), pen - expectedStart.size()));
  const std::string pencode = params.substr(pen + 9);
  // The value of pencode is not predicted; it must merely be non-empty and hold nothing but
  // letters, digits and percent signs.
  EXPECT_EQ(pencode.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
            std::string::npos);
  EXPECT_FALSE(pencode.empty());
  // mcode signs the raw values, not their encoded forms.
  const std::string raw = "syncprod 1client/1+1704164645.25fp=2.6.3.net" + reqData;
  // The signed text is the values in request order with no names or separators between them,
  // checked with the client's own public key.
  EXPECT_TRUE(Common::VerifySignature(mcode, raw, *state->Snapshot().CleanPUK));
  EXPECT_FALSE(Common::VerifySignature(mcode, raw + "x", *state->Snapshot().CleanPUK));
}

TEST_F(ProtocolTextTest, BuildParamsSendsTheKeyForARegistrationAndCodesOnlyWithAClientID) {
  const std::string key = *state->Snapshot().CleanPUK;
  // A registration carries the public key in place of the client ID, and neither mcode nor
  // pencode, even though the state has a client ID at this point.
  EXPECT_EQ(CallHome::BuildParams("newreg", "x"),
            "rtype=newreg&productid=prod%201&pubkey=" + CallHome::PercentEncode(key) +
                "&timestamp=1704164645.25&fingerprint=fp%3D&sdkversion=2.6.3.net&reqdata=x");
  Set([](ConfigurationValues& v) {
    // Without a client ID the field is still sent, but empty, and both codes are dropped from the
    // end.
    v.ClientID.clear();
    v.FingerPrint.reset();
    v.SDKBuiltFor = "cpp";
  });
  // 645.25 + 0.75 gives a whole second, which is written as 1704164646 without a decimal point.
  clock.Advance(std::chrono::milliseconds(750));
  EXPECT_EQ(CallHome::BuildParams("vercheck", ""),
            "rtype=vercheck&productid=prod%201&clientid=&timestamp=1704164646&fingerprint=&sdkversion=2.6.3.cpp"
            "&reqdata=");
}

TEST_F(ProtocolTextTest, TheClosingSyncPayloadHasItsIndexAndSections) {
  {
    // The inner block closes the stream, so the whole log is on disk before the payload is formed
    // from it.
    std::ofstream log(data.File(FileHandler::kLogFile), std::ios::binary);
    log << "2024-01-02T03:04:05 :> 5\r\n"
        << "2024-01-02T03:04:05 :> s1 :> 0 :> 0012 :> s1 \r\n"
        << "2024-01-02T04:04:05 :> s1 :> 3600 :> 0013 :> s1 \r\n"
        << "2024-01-02T05:04:05 :> s2 :> 0 :> 0012 :> s2 \r\n"
        << "2024-01-02T06:04:05 :> s2 :> 3600 :> 0013 :> s2 \r\n";
  }
  // Differs from the 5 in the log's header line, so the LOGSEQ:5 expected below shows which of the
  // two numbers is sent.
  Set([](ConfigurationValues& v) { v.SEQ = 3; });
  // Offsets count from the character after the index line: the CONFIG section is 11 + 9 + 14 = 34
  // long, and LOGINFO adds 12 + 11 + 12 to reach 69. Two sessions of 3600 seconds make a RUNTIME
  // of 120 minutes.
  EXPECT_EQ(CallHome::FormExtraData(std::nullopt, true, true),
            "*CONFIG#0*LOGINFO#34*INSTRUCTIONS#69\n"
            "****CONFIG\nLOGSEQ:5\nPRIVACYMODE:0\n****LOGINFO\nSESSIONS:2\nRUNTIME:120\n****INSTRUCTIONS\n"
            "SendReachOut:0");
}

TEST_F(ProtocolTextTest, ARegistrationPayloadCountsOffsetsInUtf16AndListsUnsentFeaturesOnce) {
  Set([](ConfigurationValues& v) {
    v.ProductInfoSectionChange = 1;
    v.ProdVer = "1.0";
    v.ProdBuildNum = "100";
    v.ProdEdition = "Pro";
    v.ProductLanguage = "de";
    v.FeatureList = {Feature{"Known", true}, Feature{"Export", false}, Feature{"Print", false}};
  });
  Tracker::SystemInfo::SysInfoObj description;
  description.OS = "Système";  // one UTF-16 unit for the two UTF-8 bytes of è
  description.CPU = {"cpu-a", "cpu-b"};
  description.UTCOffset = 5.5;
  const std::string text = CallHome::FormExtraData(description, false, false);
  const std::string body = text.substr(text.find('\n') + 1);
  const std::string sysInfoStart = body.substr(0, body.find("****SYSINFO"));
  const auto instructions = body.find("****INSTRUCTIONS");
  EXPECT_EQ(text.substr(0, text.find('\n')), "*CONFIG#0*PRODINFO#34*SYSINFO#" + std::to_string(sysInfoStart.size()) +
                                                 "*INSTRUCTIONS#" + std::to_string(instructions - 1));
  EXPECT_THAT(body, ::testing::HasSubstr("****PRODINFO\nPRODVERSION:1.0\nPRODBUILDNUM:100\nPRODEDITION:Pro\n"
                                         "PRODUCTLANGUAGE:de\nBUILDKEY:201301010000000000000000\n****SYSINFO\n"));
  EXPECT_THAT(body, ::testing::HasSubstr("\nCPU:cpu-a&&cpu-b\n"));
  EXPECT_THAT(body, ::testing::HasSubstr("\nGPU:\n"));
  EXPECT_THAT(body, ::testing::HasSubstr("\nOS:Système\nOSWORDLENGTH :"));
  EXPECT_THAT(body, ::testing::HasSubstr("\nUTCOFFSET:5.5\n"));
  EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("LOGINFO")));
  EXPECT_TRUE(body.ends_with("****INSTRUCTIONS\nSendReachOut:1\nFTlist:Export;Print"));
  // Sent flags are set and saved; the next payload lists nothing.
  EXPECT_EQ(FileValues()->FeatureList,
            (std::vector<Feature>{Feature{"Known", true}, Feature{"Export", true}, Feature{"Print", true}}));
  EXPECT_TRUE(CallHome::FormExtraData(std::nullopt, false, true).ends_with("SendReachOut:1"));
  EXPECT_EQ(CallHome::FormExtraDataVerCheck(),
            "PRODVERSION:1.0\nPRODBUILDNUM:100\nPRODEDITION:Pro\nPRODUCTLANGUAGE:de\n");
}

TEST_F(ProtocolTextTest, SettingLinesTakeEveryKeyOfTheTable) {
  // Starts as true to show that the parser itself clears the flag when the answer has no logseq
  // line.
  bool stop = true;
  // Keys match in any letter case, and a line is split at its first colon, so "clientid:c:2"
  // yields "c:2". Blanks around a number and a leading sign are accepted; an unknown key, an empty
  // key or a line without a colon is passed over.
  CallHome::ParseConfigResponse(
      "****CONFIG\nclientid:c:2\nSERVERKEY:key\nsynctimethreshold: 45 \nversiontimethreshold:-5\n"
      "messagetimethreshold:+7\nsystemtimethreshold:12\ndebugenabled:1\nFTFLAG:0\nfilesizethreshold:64\n"
      "ftlist:Known;Export\nftwhitelist:\ncallhomeurl:https://h/x\nmute:10\nunknown:1\nno colon\n:empty key",
      stop, false);
  EXPECT_FALSE(stop);
  const auto v = Values();
  EXPECT_EQ(v.ClientID, "c:2");
  EXPECT_EQ(v.SPUK, "key");
  EXPECT_EQ(v.SyncTimeThreshold, 45);
  EXPECT_EQ(v.VerCheckTimeThreshold, -5);
  EXPECT_EQ(v.MessageCheckTimeThreshold, 7);
  EXPECT_EQ(v.SystemInfoCheckTimeThreshold, 12);
  EXPECT_EQ(v.DebugEnabled, 1);
  EXPECT_EQ(v.FTFlag, 0);
  EXPECT_EQ(v.FileSizeThresholdKB, 64);
  EXPECT_EQ(v.FeatureList, (std::vector<Feature>{Feature{"Known", true}, Feature{"Export", true}}));
  // An empty value still gives one entry, the empty name, and not an empty list.
  EXPECT_EQ(v.FeatureWhitelist, std::vector<std::string>{""});
  EXPECT_EQ(v.CallHomeUrl, "https://h/x");
  EXPECT_EQ(v.MTime, Platform::UnixMilliseconds() + 600);
  EXPECT_EQ(v.SEQ, 5);
  // Saved after the last line.
  EXPECT_EQ(FileValues()->SyncTimeThreshold, 45);

  // "logseq" stops the upload; a mute that is no number is ignored; a bad number fails.
  CallHome::ParseConfigResponse("****CONFIG\nlogseq:42\nmute:soon", stop, false);
  EXPECT_TRUE(stop);
  EXPECT_EQ(Values().SEQ, 42);
  EXPECT_EQ(Values().MTime, Platform::UnixMilliseconds() + 600);
  EXPECT_FALSE(Exists(FileHandler::kLogFile));  // no delete-log flag: no new log
  // 70000 is a well-formed number, so it is its size that makes the parser throw.
  EXPECT_THROW(CallHome::ParseConfigResponse("****CONFIG\nftflag:70000", stop, false), std::exception);
  // A known feature is not added twice.
  CallHome::SaveFeatureList("Export;New");
  // Known and Export were there already, so only New is added: 2 + 1 = 3.
  EXPECT_EQ(Values().FeatureList.size(), 3u);
}

TEST_F(ProtocolTextTest, ParseSyncResponseReadsTheFirstLineAndTheBlocks) {
  struct Case {
    const char* answer;
    bool valid;
    bool stop;
    const char* firstLine;
  };
  // The stop flag is expected for a null or PURGELOG first line, for a logseq setting and for an
  // answer whose signature did not verify; NOLOG leaves it off.
  for (const Case& c : std::vector<Case>{
           {"http://up\n\n****CONFIG\nsynctimethreshold:31", true, false, "http://up"},
           {"http://up\n\n****CONFIG\nlogseq:8", true, true, "http://up"},
           {"null\n\n****CONFIG\nsynctimethreshold:31", true, true, "null"},
           {"PURGELOG\n\n****OTHER", true, true, "PURGELOG"},
           {"NOLOG now\n\n****CONFIG\nsynctimethreshold:31", true, false, "NOLOG now"},
           {"http://up\n\n****CONFIG\nsynctimethreshold:99", false, true, "http://up"},
       }) {
    SCOPED_TRACE(c.answer);
    // Begins with the opposite of the expected result, so a parser that does not write the flag
    // fails the case.
    bool stop = !c.stop;
    EXPECT_EQ(CallHome::ParseSyncResponse(c.answer, stop, c.valid), c.firstLine);
    EXPECT_EQ(stop, c.stop);
  }
  EXPECT_EQ(Values().SyncTimeThreshold, 31);  // the unsigned 99 was not applied
  bool stop = false;
  // An address alone, with no blank line and block after it, is refused even when marked as
  // verified.
  EXPECT_THROW(CallHome::ParseSyncResponse("http://up", stop, true), std::exception);

  // PURGELOG with "logseq" starts a new log after the one the server named.
  CallHome::ParseSyncResponse("PURGELOG\n\n****CONFIG\nlogseq:42", stop, true);
  EXPECT_TRUE(stop);
  // Read back from the new log's header line: 42 + 1 = 43.
  EXPECT_EQ(LogHeaderSeq(), 43);
}

TEST_F(ProtocolTextTest, SaveConfigResponseSetsTheLastLineAsideAndSaves) {
  // The last line is where a signed answer carries its signature, so it must not be taken for a
  // setting even when it looks like one.
  CallHome::SaveConfigResponse("clientid:new-id\nlogseq:11\nserverkey:final-key-is-not-this");
  EXPECT_EQ(Values().ClientID, "new-id");
  EXPECT_EQ(Values().SEQ, 11);
  EXPECT_NE(Values().SPUK, "final-key-is-not-this");
  EXPECT_EQ(FileValues()->ClientID, "new-id");
  EXPECT_FALSE(Exists(FileHandler::kLogFile));
  // A single line is also the last line, so nothing is applied and the client ID from before
  // stays.
  CallHome::SaveConfigResponse("clientid:only-a-final-line");
  EXPECT_EQ(Values().ClientID, "new-id");
}

TEST_F(ProtocolTextTest, VerifyMacChecksTheLastLineAgainstTheServerKey) {
  const auto key = Tracker::GenerateKeyTexts(1024);
  Set([&](ConfigurationValues& v) { v.SPUK = key.modulus; });
  const std::string text = "null\n\n****CONFIG\nx:1";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::string signature = Common::CreateSignatureWith(key, Platform::ByteView(bytes, text.size()));
  EXPECT_TRUE(CallHome::VerifyMac(text + "\n" + signature));
  EXPECT_FALSE(CallHome::VerifyMac(text + "!\n" + signature));
  EXPECT_FALSE(CallHome::VerifyMac(signature));
  EXPECT_FALSE(CallHome::VerifyMac(text + "\nnot base64 at all"));
  Set([](ConfigurationValues& v) { v.SPUK.clear(); });
  EXPECT_FALSE(CallHome::VerifyMac(text + "\n" + signature));
}

}  // namespace
}  // namespace Quenwick::Testing
