// What qwserver never does: HTTP failures, broken answers, resets, time-outs,
// bad signatures and failed registrations, from a scripted loopback endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/Common.h"
#include "core/RsaKeyTexts.h"
#include "e2e/E2eFixture.h"
#include "log/EventLog.h"
#include "platform/Clock.h"
#include "support/FaultHttpServer.h"
#include "transmit/CallHome.h"

namespace Quenwick::Testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Tracker::App;
using Tracker::AppState;
using Tracker::Common;
using Tracker::EventLog;
using Tracker::FileHandler;
using Tracker::StartStatusEnum;
using Tracker::VersionCheckReturn;
using Tracker::Config::ConfigurationValues;
using Tracker::Transmit::CallHome;

// One server key pair for the whole program: making one takes a while.
const Tracker::PrivateKeyTexts& ServerKey() {
  static const auto key = Tracker::GenerateKeyTexts(1024);
  return key;
}
const Tracker::PrivateKeyTexts& StrangerKey() {
  // The pair is made on the first call, which can be while the parameter tables are built, since
  // some rows sign their answers there. Its signatures do not verify against the modulus that
  // ScriptedTest stores in SPUK.
  static const auto key = Tracker::GenerateKeyTexts(1024);
  return key;
}

// `text` followed by a line feed and its signature, as a server answers.
std::string Signed(const std::string& text, const Tracker::PrivateKeyTexts& key = ServerKey()) {
  // The signature covers `text` alone, not the line feed added after it. Signed("0") is therefore
  // "0", a line feed, and the signature of the single byte "0".
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return text + "\n" + Common::CreateSignatureWith(key, Platform::ByteView(bytes, text.size()));
}

Reaction SyncAnswer(const std::string& body) {
  // Upload rows made through Answer get this session cookie with their first answer;
  // NoCookieNoUpload builds its answer without this helper and expects a failed sync.
  return Reaction::Answer(200, body, {"Set-Cookie: qwsession=abc123; Path=/"});
}

// An installation registered with the scripted endpoint as its server, loaded
// in memory as the library holds it after a start, with a log of its own.
class ScriptedTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    auto settings = Settings(endpoint.Url("/kt.req"));
    AppState::Get().SetQwc(settings);
    AppState::Get().SetProductID(kProduct);
    auto state = Tracker::Config::Configuration::CreateConfig(*settings);
    // The EventLog and CallHome calls are static and get no state passed in, so the settings,
    // product and state must be in AppState before the log is created below.
    AppState::Get().SetConfigObj(state);
    Tracker::Config::Configuration::CreateKeyPair(*state);
    state->Update([&](ConfigurationValues& v) {
      v.ClientID = "client-1";
      // Makes ServerKey the key that answers are checked against: Signed(text) passes,
      // Signed(text, StrangerKey()) fails.
      v.SPUK = ServerKey().modulus;
      // One hour counts as a recent sync; tests that need a stale one call MakeStale, which moves
      // it to 30 days.
      v.LastSync = clock.Now() - std::chrono::hours(1);
      // A new log takes the number after SEQ, so the log created below has 4 in its header. The
      // tables use 4 to mean that the log was left alone.
      v.SEQ = 3;
    });
    Tracker::Config::Configuration::SaveConfig(*state);
    EventLog::CreateLogFile(data.File(FileHandler::kLogFile));
    // The marker that tests look for to tell this log from a replacement.
    EventLog::LogEvent("Event :> 0010 :> Kept line", std::nullopt);
  }
  // Hides any inherited clean-up, so nothing of the kind runs after these tests, which fill
  // AppState themselves instead of going through App::Start.
  void TearDown() override {}

  void MakeStale() {
    // Changes the state in memory only; the saved file keeps the time from SetUp.
    State()->Update([&](ConfigurationValues& v) { v.LastSync = clock.Now() - std::chrono::days(30); });
  }

  FakeClock clock{Platform::SystemClock().Now()};
  // GoogleTest builds a new fixture for each test, so the scripted reactions and the recorded
  // requests start empty and a test can compare exact request counts.
  FaultHttpServer endpoint;
};

// --- Sync -----------------------------------------------------------------

// What the endpoint does with the sync request and, when there is one, the upload.
using Script = std::function<std::vector<Reaction>(const std::string& uploadUrl)>;

// One row of the sync table. `expected` is what CallHome::Sync returns and says nothing about
// whether the answer was obeyed: BadSignature expects true with the log still at 4.
// `expectedLogSeq` also decides whether the marker line must still be there.
struct SyncCase {
  const char* name;
  Script script;
  bool stale;
  bool expected;
  std::int64_t expectedLogSeq;  // 5 once a new log replaced the old one
};

// GoogleTest finds this by argument type and prints the row's name in failure messages; the script
// has no readable form.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class ScriptedSyncTest : public ScriptedTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(ScriptedSyncTest, TheSyncResultAndTheLogFollowTheAnswer) {
  // The reactions are queued before the sync starts, in the order of the requests. The upload
  // address is on the same endpoint, so a second reaction answers the upload.
  for (const auto& reaction : GetParam().script(endpoint.Url("/kt.req/upload"))) endpoint.Script(reaction);
  if (GetParam().stale) MakeStale();
  // Called directly rather than through App, so the sync has ended when the result is there and
  // the checks below need no waiting.
  EXPECT_EQ(CallHome::Sync(std::nullopt, false), GetParam().expected);
  EXPECT_EQ(LogHeaderSeq(), GetParam().expectedLogSeq);
  // Header 4 means the old log and its line are still there; 5 (after an upload) and 10 (after
  // logseq 9) both mean a new log without it.
  EXPECT_EQ(LogHas("Kept line"), GetParam().expectedLogSeq == 4);
  EXPECT_EQ(Values().ClientID, "client-1");
  // A failing signature applies no setting, stale or not.
  if (std::string(GetParam().name).starts_with("BadSignature")) {
    // The badly signed text asks for 60, so 30 shows that its CONFIG block was not applied.
    EXPECT_EQ(Values().SyncTimeThreshold, 30);
  }
}

Script Just(Reaction reaction) {
  // Captured by value, because the script runs in a test long after the row that made it; the
  // upload address is ignored.
  return [reaction](const std::string&) { return std::vector<Reaction>{reaction}; };
}
Script Answer(const std::string& text, std::optional<Reaction> upload = std::nullopt) {
  return [text, upload](const std::string& uploadUrl) {
    std::string body = text;
    // The table is built before any endpoint exists, so rows write the word UPLOAD and the real
    // address goes in when the script runs. The 6 is the length of that word.
    if (const auto at = body.find("UPLOAD"); at != std::string::npos) body.replace(at, 6, uploadUrl);
    // Signing must come after the replacement: the signature covers the final body, and one made
    // over the placeholder would not verify.
    std::vector<Reaction> reactions{SyncAnswer(Signed(body))};
    if (upload) reactions.push_back(*upload);
    return reactions;
  };
}

std::vector<SyncCase> SyncCases() {
  // Obeying any part of this text would show: logseq 9 gives a new log numbered 10, and the
  // threshold becomes 60. The BadSignature rows reuse it for that reason.
  const std::string purge = "PURGELOG\n\n****CONFIG\nlogseq:9\nsynctimethreshold:60";
  // The first eight rows fail before a usable answer arrives, so they give false and an untouched
  // log. In the upload rows, " ACCEPTED " with blanks around it still counts as accepted and moves
  // the log to 5, while "refused" is a completed sync that keeps log 4.
  return {
      {"Http407", Just(Reaction::Answer(407, "proxy")), false, false, 4},
      {"Http500", Just(Reaction::Answer(500, "oops")), false, false, 4},
      {"Http404", Just(Reaction::Answer(404, "gone")), false, false, 4},
      {"Junk", Just(Reaction::Junk()), false, false, 4},
      {"Truncated", Just(Reaction::Truncated()), false, false, 4},
      {"StatusLineWithoutLineFeed", Just(Reaction::NoLineFeed()), false, false, 4},
      {"Reset", Just(Reaction::Reset()), false, false, 4},
      {"TimedOut", Just(Reaction::Silence(std::chrono::milliseconds(8000))), false, false, 4},
      // A signature that fails is ignored while the last sync is recent, and
      // also once it is stale (FLUSHALL apart): no setting, no log change.
      {"BadSignature", Just(SyncAnswer(Signed(purge, StrangerKey()))), false, true, 4},
      {"BadSignatureStale", Just(SyncAnswer(Signed(purge, StrangerKey()))), true, true, 4},
      {"AnswerWithoutLineFeedIgnored", Just(SyncAnswer("null")), false, true, 4},
      {"StaleAnswerWithoutLineFeedFails", Just(SyncAnswer("null")), true, false, 4},
      {"NothingToUpload", Answer("null\n\n****CONFIG\nsynctimethreshold:60"), false, true, 4},
      {"PurgeWithLogSeq", Answer(purge), false, true, 10},
      {"PurgeWithoutConfigBlock", Answer("PURGELOG\n\n****OTHER\nx:1"), false, true, 4},
      // Without "logseq" the CONFIG block lets the upload go ahead, to an address that is none.
      {"PurgeWithConfigButNoLogSeq", Answer("NOLOG\n\n****CONFIG\nsynctimethreshold:60"), false, false, 4},
      {"UploadAccepted", Answer("UPLOAD\n\n****CONFIG\nsynctimethreshold:60", Reaction::Answer(200, " ACCEPTED \n")),
       false, true, 5},
      {"UploadRefused", Answer("UPLOAD\n\n****CONFIG", Reaction::Answer(200, "refused")), false, true, 4},
      {"UploadGetsNoAnswer", Answer("UPLOAD\n\n****CONFIG", Reaction::Answer(500, "x")), false, false, 4},
      {"NoCookieNoUpload", Just(Reaction::Answer(200, Signed("UPLOAD\n\n****CONFIG"))), false, false, 4},
      {"ANumberThatIsNone", Answer("null\n\n****CONFIG\nsynctimethreshold:sixty"), false, false, 4},
  };
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores. The test body also looks for the prefix "BadSignature", so renaming those rows
// changes what is checked.
INSTANTIATE_TEST_SUITE_P(Answers, ScriptedSyncTest, ::testing::ValuesIn(SyncCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ScriptedTest, AnUnsignedFlushAllOverHttpIsRefusedEvenWhenTheLastSyncIsStale) {
  MakeStale();
  endpoint.Script(SyncAnswer(Signed("FLUSHALL", StrangerKey())));
  EXPECT_TRUE(CallHome::Sync(std::nullopt, false));
  EXPECT_EQ(Values().ClientID, "client-1");
  EXPECT_TRUE(Exists(FileHandler::kConfigFile));
  EXPECT_TRUE(LogHas("Kept line"));
  EXPECT_EQ(endpoint.Requests().size(), 1u);  // no registration followed
  // Both FLUSHALL tests get true from Sync; the diagnostic entry is what tells them apart. The
  // stale case leaves one labelled "Sync", the recent case none.
  EXPECT_THAT(DiagnosticLabels(), Contains("Sync"));
}

TEST_F(ScriptedTest, AFlushAllWithAFailingSignatureIsIgnoredWhileTheLastSyncIsRecent) {
  endpoint.Script(SyncAnswer(Signed("FLUSHALL", StrangerKey())));
  EXPECT_TRUE(CallHome::Sync(std::nullopt, false));
  EXPECT_EQ(Values().ClientID, "client-1");
  EXPECT_EQ(endpoint.Requests().size(), 1u);
  EXPECT_THAT(DiagnosticLabels(), Not(Contains("Sync")));
}

TEST_F(ScriptedTest, LinesAppendedWhileTheUploadRunsAreCarriedIntoTheNewLog) {
  // The steps of an upload are called by hand, without the endpoint, so that the next line surely
  // falls between compressing log 4 and replacing it.
  const auto uploaded = EventLog::CompressFileForUpload();
  ASSERT_TRUE(uploaded);
  EventLog::LogEvent("Event :> 0010 :> Written during the upload", std::nullopt);
  EventLog::CreateLogFileAfterUpload(data.File(FileHandler::kLogFile), *uploaded);
  EXPECT_EQ(LogHeaderSeq(), 5);
  EXPECT_FALSE(LogHas("Kept line"));
  EXPECT_TRUE(LogHas("Written during the upload"));
  // The header and the one carried line.
  EXPECT_EQ(LogLines().size(), 2u);

  // A log that another writer replaced meanwhile is left as it is.
  const auto second = EventLog::CompressFileForUpload();
  // Log 6 replaces log 5, which `second` was taken from. The call after the upload must notice
  // this: otherwise the header would go on to 7 and the newer line could be lost.
  EventLog::CreateLogFile(data.File(FileHandler::kLogFile));
  EventLog::LogEvent("Event :> 0010 :> Newer log line", std::nullopt);
  EventLog::CreateLogFileAfterUpload(data.File(FileHandler::kLogFile), *second);
  EXPECT_EQ(LogHeaderSeq(), 6);
  EXPECT_TRUE(LogHas("Newer log line"));
}

// --- Version and message checks -------------------------------------------

struct CheckCase {
  const char* name;
  Script script;
  VersionCheckReturn version;
  // What MessageCheck returns: a count, or a negative number for a failed request, here -2 for the
  // connection, -3 for status 407, -4 for 500 and -5 for 404. An answer that arrives but cannot be
  // used gives 0.
  std::int32_t messages;
  // Needed because a return of 0 does not by itself say that the check failed.
  bool messageSuccess;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ScriptedCheckTest : public ScriptedTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ScriptedCheckTest, StatusWordsAndBrokenAnswersMapToTheResults) {
  // Queued twice, here and on the next line: one round for VersionCheck and one for MessageCheck.
  for (const auto& reaction : GetParam().script("")) endpoint.Script(reaction);
  for (const auto& reaction : GetParam().script("")) endpoint.Script(reaction);
  std::string a = "x", b = "x", c = "x", d = "x";
  EXPECT_EQ(CallHome::VersionCheck(a, b, c, d), GetParam().version);
  // The message, type and flag start with values other than the expected ones, so the checks below
  // prove that a failed check overwrites them instead of leaving them alone.
  std::string message = "x";
  Tracker::MessageType type = Tracker::MessageType::URLMessageType;
  bool success = true;
  EXPECT_EQ(CallHome::MessageCheck(message, type, Tracker::MessageType::AllMessageType, success), GetParam().messages);
  EXPECT_EQ(success, GetParam().messageSuccess);
  EXPECT_EQ(message, "");
  EXPECT_EQ(type, Tracker::MessageType::AllMessageType);
}

std::vector<CheckCase> CheckCases() {
  using V = VersionCheckReturn;
  return {
      {"Http407", Just(Reaction::Answer(407, "")), V::AuthenticationFailure, -3, false},
      {"Http500", Just(Reaction::Answer(500, "")), V::ServerError, -4, false},
      {"Http404", Just(Reaction::Answer(404, "")), V::ResponseError, -5, false},
      {"Reset", Just(Reaction::Reset()), V::ConnectionError, -2, false},
      {"Junk", Just(Reaction::Junk()), V::ConnectionError, -2, false},
      {"Truncated", Just(Reaction::Truncated()), V::FunctionNotAvailable, 0, false},
      {"BadSignature", Just(Reaction::Answer(200, Signed("0", StrangerKey()))), V::FunctionNotAvailable, 0, false},
      {"WithoutLineFeed", Just(Reaction::Answer(200, "0")), V::FunctionNotAvailable, 0, false},
      {"NotANumber", Just(Reaction::Answer(200, Signed("many"))), V::FunctionNotAvailable, 0, false},
      // A signed "0" with nothing between the count and the signature: up to
      // date for versions, a failed check for messages.
      {"SignedZero", Just(Reaction::Answer(200, Signed("0"))), V::UptoDate, 0, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, ScriptedCheckTest, ::testing::ValuesIn(CheckCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ScriptedTest, VersionAndMessageAnswersAreRead) {
  // After the count come the version, its friendly name, the download address and the change log
  // address, in the order of VersionCheck's four outputs.
  endpoint.Script(Reaction::Answer(200, Signed("1\n3.0\nThree\nhttp://d\nhttp://c")));
  endpoint.Script(Reaction::Answer(200, Signed("1\n3.0")));  // lines missing (the signature is one)
  // The text is split at the first colon: "1" is the type, and "Hello: world" keeps its own colon.
  endpoint.Script(Reaction::Answer(200, Signed("2\n1:Hello: world")));
  // Without a colon there is no type or text to read, yet the check still succeeds with the count
  // 1, an empty message and AllMessageType.
  endpoint.Script(Reaction::Answer(200, Signed("1\nno colon here")));
  std::string a, b, c, d;
  EXPECT_EQ(CallHome::VersionCheck(a, b, c, d), VersionCheckReturn::NewerVersionAvailable);
  EXPECT_EQ(std::vector<std::string>({a, b, c, d}), std::vector<std::string>({"3.0", "Three", "http://d", "http://c"}));
  EXPECT_EQ(CallHome::VersionCheck(a, b, c, d), VersionCheckReturn::FunctionNotAvailable);
  EXPECT_EQ(a, "3.0");  // filled before the failure
  EXPECT_EQ(d, "");

  std::string message;
  Tracker::MessageType type{};
  bool success = false;
  EXPECT_EQ(CallHome::MessageCheck(message, type, Tracker::MessageType::TextMessageType, success), 2);
  EXPECT_TRUE(success);
  EXPECT_EQ(type, Tracker::MessageType::TextMessageType);
  EXPECT_EQ(message, "Hello: world");
  EXPECT_EQ(CallHome::MessageCheck(message, type, Tracker::MessageType::AllMessageType, success), 1);
  EXPECT_TRUE(success);
  EXPECT_EQ(type, Tracker::MessageType::AllMessageType);
  EXPECT_EQ(message, "");
  const auto requests = endpoint.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests are kept in order, so index 2 is the first message check, after two version checks.
  // It asked for TextMessageType, the type that the answer's prefix "1" also stands for.
  EXPECT_THAT(requests[2], HasSubstr("rtype=msgcheck&"));
  EXPECT_THAT(requests[2], HasSubstr("&reqdata=1&mcode="));
}

// --- Registration ----------------------------------------------------------

struct RegistrationCase {
  const char* name;
  Reaction reaction;
  StartStatusEnum status;
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

// Built on E2eTest, not ScriptedTest, so no installation is loaded beforehand and the start has to
// register.
class ScriptedRegistrationTest : public E2eTest, public ::testing::WithParamInterface<RegistrationCase> {
 protected:
  FaultHttpServer endpoint;
};

TEST_P(ScriptedRegistrationTest, AFailedRegistrationDiscardsTheStateAndLeavesTheLibraryInert) {
  // A default reaction instead of a scripted one, because the number of retries that arrive during
  // the test is not fixed.
  endpoint.SetDefault(GetParam().reaction);
  StartAndWait(Settings(endpoint.Url("/kt.req")));
  EXPECT_EQ(App::StartStatus(), GetParam().status);
  EXPECT_FALSE(App::IsConfigLoaded());
  EXPECT_EQ(State(), nullptr);
  EXPECT_FALSE(Exists(FileHandler::kConfigFile));
  EXPECT_FALSE(Exists(FileHandler::kInfoFile));
  EXPECT_FALSE(Exists(FileHandler::kLogFile));

  // Inert: nothing is written, nothing is sent, the status stays.
  App::EventTrack("After the failure");
  App::Sync();
  std::string a, b, c, d;
  // The result is ConnectionError in each row, even where the endpoint answers 407, 500 or 404: no
  // version request is sent, as the loop at the end confirms.
  EXPECT_EQ(App::VersionCheck(a, b, c, d), VersionCheckReturn::ConnectionError);
  App::Stop(true);
  EXPECT_EQ(App::StartStatus(), GetParam().status);
  EXPECT_FALSE(Exists(FileHandler::kLogFile));
  // Only registrations were sent (the timer retries them with its back-off).
  const auto requests = endpoint.Requests();
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) EXPECT_THAT(request, HasSubstr("rtype=newreg&"));
}

INSTANTIATE_TEST_SUITE_P(
    StatusWords, ScriptedRegistrationTest,
    ::testing::Values(RegistrationCase{"AuthFail", Reaction::Answer(407, ""), StartStatusEnum::AuthenticationFailure},
                      RegistrationCase{"ServerError", Reaction::Answer(500, ""), StartStatusEnum::ServerError},
                      RegistrationCase{"ResponseError", Reaction::Answer(404, ""), StartStatusEnum::ResponseError},
                      RegistrationCase{"ConnError", Reaction::Reset(), StartStatusEnum::ConnectionError}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(E2eTest, ARegistrationAnswerIsAppliedWithoutASignatureAndTheFirstSyncFollows) {
  FaultHttpServer endpoint;
  // The registration answer carries no signature, as it is what delivers the server's key. The
  // upper-case name is still recognised, and the lines without a colon or without a name do not
  // make the registration fail.
  endpoint.Script(Reaction::Answer(200, "clientid:scripted-1\nserverkey:" + ServerKey().modulus +
                                            "\nSYNCTIMETHRESHOLD:90\nlogseq:7\nnot a setting\n:skipped\nfinal line"));
  // Verifies only if the serverkey from the first answer was stored, so the threshold of 9 awaited
  // below proves both that and the sync.
  endpoint.Script(SyncAnswer(Signed("null\n\n****CONFIG\nmessagetimethreshold:9")));
  StartAndWait(Settings(endpoint.Url("/kt.req")));
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::OK);
  ASSERT_TRUE(WaitUntil([] { return Values().MessageCheckTimeThreshold == 9; }, std::chrono::seconds(20)));
  const auto v = Values();
  EXPECT_EQ(v.ClientID, "scripted-1");
  EXPECT_EQ(v.SPUK, ServerKey().modulus);
  EXPECT_EQ(v.SyncTimeThreshold, 90);
  EXPECT_EQ(FileValues()->ClientID, "scripted-1");
  const auto requests = endpoint.Requests();
  // The registration and the sync; "null" names no upload, so no third request follows.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0], HasSubstr("rtype=newreg&productid=e2e-product&pubkey="));
  EXPECT_THAT(requests[0], Not(HasSubstr("mcode=")));
  EXPECT_THAT(requests[1], HasSubstr("rtype=sync&productid=e2e-product&clientid=scripted-1&"));
  EXPECT_THAT(requests[1], HasSubstr("&mcode="));
}

}  // namespace
}  // namespace Quenwick::Testing
