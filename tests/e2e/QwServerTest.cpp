// The library driven through App against the real qwserver on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "api/AppInternals.h"
#include "e2e/QwServerFixture.h"

namespace Quenwick::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Tracker::VersionCheckReturn;

TEST_F(QwServerTest, FirstStartRegistersUploadsTheLogAndTheClosingSyncUploadsAgain) {
  StartAndWait(Settings(server.CallHomeUrl()));
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::OK);
  EXPECT_TRUE(App::IsConfigLoaded());
  const auto registered = Values();
  EXPECT_FALSE(registered.ClientID.empty());
  EXPECT_FALSE(registered.SPUK.empty());

  // The queued first sync uploads the first log; a new log with the next number replaces it.
  ASSERT_TRUE(SyncsReach(1, 1));
  ASSERT_TRUE(WaitUntil([&] { return LogHeaderSeq() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(Values().SEQ, 2);
  EXPECT_EQ(Values().ProductInfoSectionChange, 0);
  const auto saved = FileValues();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ClientID, registered.ClientID);
  EXPECT_EQ(saved->SEQ, 2);
  EXPECT_EQ(saved->LastSync, clock.Now());
  EXPECT_EQ(Installation(registered.ClientID, "version"), "1.0");

  App::ExceptionTrack("Project", "Open", "Opened project");
  App::Stop(true);
  EXPECT_EQ(Count(registered.ClientID, "syncs"), 2);
  EXPECT_EQ(Count(registered.ClientID, "uploads"), 2);
  EXPECT_EQ(LogHeaderSeq(), 3);
  EXPECT_THAT(server.AdminJson({"report", "exceptions"}), HasSubstr("Opened project"));
  EXPECT_EQ(Installations(), 1);
}

TEST_F(QwServerTest, ANextRunKeepsTheRegistrationFillsInTheFingerprintAndSendsTheNewVersion) {
  FirstRunBefore([] {
    State()->Update([](Tracker::Config::ConfigurationValues& v) { v.FingerPrint.reset(); });
    Tracker::Config::Configuration::SaveConfig(*State());
  });
  const std::string firstID = SavedElement("ClientID");
  ASSERT_FALSE(firstID.empty());
  EXPECT_EQ(SavedElement("FingerPrint"), "");

  StartAndWait(Settings(server.CallHomeUrl(), "2.0"));
  EXPECT_EQ(App::StartStatus(), StartStatusEnum::OK);
  EXPECT_EQ(ClientID(), firstID);
  EXPECT_EQ(Installations(), 1);
  const auto after = FileValues();
  ASSERT_TRUE(after && after->FingerPrint);
  EXPECT_FALSE(after->FingerPrint->empty());
  EXPECT_EQ(after->ProdVer, "2.0");

  // The changed version travels with the next sync, which then clears the flag.
  EXPECT_EQ(Values().ProductInfoSectionChange, 1);
  SyncAgain();
  ASSERT_TRUE(SyncsReach(2, 2));
  EXPECT_EQ(Installation(ClientID(), "version"), "2.0");
  EXPECT_TRUE(WaitUntil([] { return Values().ProductInfoSectionChange == 0; }, std::chrono::seconds(10)));
}

TEST_F(QwServerTest, AStaleLastSyncMakesTheNextStartSyncWhileItLoads) {
  FirstRunBefore([] {
    auto state = State();
    state->Update([](Tracker::Config::ConfigurationValues& v) { v.LastSync = *v.LastSync - std::chrono::days(40); });
    Tracker::Config::Configuration::SaveConfig(*state);
  });
  StartAndWait(Settings(server.CallHomeUrl()));
  // The loader's own threshold check synced before the start status became OK.
  EXPECT_EQ(Count(ClientID(), "syncs"), 2);
  EXPECT_EQ(Count(ClientID(), "uploads"), 2);
  EXPECT_EQ(FileValues()->LastSync, clock.Now());
}

TEST_F(QwServerTest, ServerSettingsAreAppliedAndSavedAndAWhitelistedFeatureIsSent) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"synctimethreshold", "45"},
                                                                                   {"versiontimethreshold", "5"},
                                                                                   {"messagetimethreshold", "3"},
                                                                                   {"systemtimethreshold", "48"},
                                                                                   {"ftflag", "1"},
                                                                                   {"ftwhitelist", "Export;Print"},
                                                                                   {"filesizethreshold", "2048"}}) {
    Admin({"set", kProduct, key, value});
  }
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  for (const auto& v : {Values(), *FileValues()}) {
    EXPECT_EQ(v.SyncTimeThreshold, 45);
    EXPECT_EQ(v.VerCheckTimeThreshold, 5);
    EXPECT_EQ(v.MessageCheckTimeThreshold, 3);
    EXPECT_EQ(v.SystemInfoCheckTimeThreshold, 48);
    EXPECT_EQ(v.FTFlag, 1);
    EXPECT_EQ(v.FileSizeThresholdKB, 2048);
    EXPECT_EQ(v.FeatureWhitelist, (std::vector<std::string>{"Export", "Print"}));
  }

  App::EventTrack("Export", 1.0);
  App::EventTrack("Not listed", 1.0);
  ASSERT_TRUE(WaitUntil([] { return Values().FeatureList.size() == 2; }, std::chrono::seconds(10)));
  SyncAgain();
  ASSERT_TRUE(SyncsReach(2, 2));
  // Every new name goes to the server once; only whitelisted ones reach the log.
  const std::string features = server.AdminJson({"report", "features"});
  EXPECT_THAT(features, HasSubstr("Export"));
  EXPECT_THAT(features, HasSubstr("Not listed"));
  EXPECT_EQ(Values().FeatureList, (std::vector<Tracker::Config::Feature>{{"Export", true}, {"Not listed", true}}));
  const std::string events = server.AdminJson({"report", "events"});
  EXPECT_THAT(events, HasSubstr("Export"));
  EXPECT_THAT(events, Not(HasSubstr("Not listed")));
}

TEST_F(QwServerTest, VersionAndMessageChecksAskOnlyWhenTheirClocksAllow) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  Admin({"version", kProduct, "2.0.0", "Two", "https://example.invalid/dl", "https://example.invalid/changes"});
  Admin({"message", kProduct, "--text", "Hello there"});

  std::string internal, friendly, download, changelog;
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::NewerVersionAvailable);
  EXPECT_EQ(
      std::vector<std::string>({internal, friendly, download, changelog}),
      std::vector<std::string>({"2.0.0", "Two", "https://example.invalid/dl", "https://example.invalid/changes"}));
  EXPECT_EQ(Values().LastVerCheck, clock.Now());
  // Within the 30 seconds of the threshold the server is not asked.
  clock.Advance(std::chrono::seconds(20));
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::FunctionNotAvailable);
  EXPECT_EQ(friendly, "");
  clock.Advance(std::chrono::seconds(11));
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::NewerVersionAvailable);

  std::string message;
  Tracker::MessageType type = Tracker::MessageType::AllMessageType;
  EXPECT_EQ(App::MessageCheck(message, &type), 1);
  EXPECT_EQ(message, "Hello there");
  EXPECT_EQ(static_cast<int>(type), 1);
  const auto checked = Values().LastMessageCheck;
  EXPECT_EQ(checked, clock.Now());
  // The message is handed out once; a check within the minute asks nobody.
  Admin({"message", kProduct, "--text", "Second"});
  clock.Advance(std::chrono::seconds(30));
  EXPECT_EQ(App::MessageCheck(message, &type), 0);
  EXPECT_EQ(Values().LastMessageCheck, checked);
  clock.Advance(std::chrono::seconds(31));
  EXPECT_EQ(App::MessageCheck(message, &type), 1);
  EXPECT_EQ(message, "Second");
}

TEST_F(QwServerTest, TheUninstallNoticeReachesTheServer) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  EXPECT_EQ(Installation(ClientID(), "uninstalled"), "");
  Tracker::AppInternals::Uninstall();
  EXPECT_TRUE(Eventually([&] { return !Installation(ClientID(), "uninstalled").empty(); }));
}

TEST_F(QwServerTest, ASignedFlushAllWipesTheInstallationWhichRegistersAndSyncsAgain) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  const std::string first = ClientID();
  const std::string firstKey = Values().CleanPUK.value_or("");
  Admin({"instruct", first, "FLUSHALL"});
  SyncAgain();

  ASSERT_TRUE(Eventually([&] { return !ClientID().empty() && ClientID() != first; }));
  EXPECT_EQ(Installations(), 2);
  EXPECT_NE(Values().CleanPUK.value_or(""), firstKey);
  // The follow-up sync after the flush, as the new installation (the flush
  // deleted the log, so there is nothing to upload yet).
  EXPECT_TRUE(SyncsReach(1, 0));
  EXPECT_EQ(Count(first, "syncs"), 2);
  EXPECT_EQ(FileValues()->ClientID, ClientID());
}

TEST_F(QwServerTest, TheClosingSyncDoesNotObeyFlushAll) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  const std::string first = ClientID();
  // The server counts the upload before the client records the sync: wait for the record.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto saved = FileValues();
        return saved && saved->LastSync == clock.Now();
      },
      std::chrono::seconds(10)));
  const auto lastSync = FileValues()->LastSync;
  Admin({"instruct", first, "FLUSHALL"});
  clock.Advance(std::chrono::minutes(1));
  App::Stop(true);
  EXPECT_EQ(Count(first, "syncs"), 2);
  EXPECT_EQ(Installations(), 1);
  const auto saved = FileValues();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ClientID, first);
  EXPECT_EQ(saved->LastSync, lastSync);  // the closing sync failed: no new clock
}

// The private key's members and a proxy password never reach a file or the
// diagnostic log in the clear: not in a normal run, not when a request fails
// through the proxy, not after Stop.
TEST_F(QwServerTest, NoSecretReachesAFileInTheClear) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  const auto values = Values();
  std::vector<std::string> secrets{"pw-Pr0xy-9f3c"};
  for (const auto& member :
       {values.PRKExponent, values.PRKp, values.PRKq, values.PRKdP, values.PRKdQ, values.PRKqInv}) {
    ASSERT_TRUE(member && member->size() > 16);
    secrets.push_back(*member);
  }
  // The host's proxy, and the state's own (which requests use): nothing listens
  // there, so the next sync fails and writes its diagnostic lines.
  App::SetProxy("127.0.0.1:9", "proxy-user", secrets[0]);
  State()->Update([&](Tracker::Config::ConfigurationValues& v) {
    if (!v.Proxy) v.Proxy = std::make_shared<Tracker::Config::QWProxy>();
    v.Proxy->SetAddress("127.0.0.1:9");
    v.Proxy->SetUsername("proxy-user");
    v.Proxy->SetPassword(secrets[0]);
  });
  Tracker::Config::Configuration::SaveConfig(*State());
  SyncAgain();
  ASSERT_TRUE(WaitUntil([&] { return DiagnosticText().find("Method: HTTPPost") != std::string::npos; },
                        std::chrono::seconds(20)))
      << DiagnosticText();
  App::Stop(true);

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data.Path())) {
    const std::string text = ReadFileText(entry.path().string());
    ++files;
    for (const auto& secret : secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds a secret in the clear";
    }
  }
  EXPECT_GE(files, 4);  // the state, the machine description, the log and the diagnostic log at least
}

struct LogOrder {
  const char* instruction;
  const char* logSeq;  // the product's logseq setting, or nullptr (the server sends the client's plus one)
  std::int64_t expectedSeq;
};

void PrintTo(const LogOrder& c, std::ostream* os) {
  *os << c.instruction;
  if (c.logSeq != nullptr) *os << " with logseq " << c.logSeq;
}

class QwServerLogOrderTest : public QwServerTest, public ::testing::WithParamInterface<LogOrder> {};

TEST_P(QwServerLogOrderTest, APurgeOrNoLogStartsANewLogAndUploadsNothing) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  ASSERT_TRUE(WaitUntil([&] { return LogHeaderSeq() == 2; }, std::chrono::seconds(10)));
  App::ExceptionTrack("E2e", "Marker", "Before the purge");
  ASSERT_TRUE(WaitUntil([&] { return LogHas("Before the purge"); }, std::chrono::seconds(10)));
  if (GetParam().logSeq != nullptr) Admin({"set", kProduct, "logseq", GetParam().logSeq});
  Admin({"instruct", ClientID(), GetParam().instruction});
  SyncAgain();

  ASSERT_TRUE(SyncsReach(2, 0));
  // The new number is in memory before the new log is on disk: wait for both.
  ASSERT_TRUE(
      WaitUntil([&] { return Values().SEQ == GetParam().expectedSeq && LogHeaderSeq() == GetParam().expectedSeq; },
                std::chrono::seconds(10)));
  EXPECT_EQ(Count(ClientID(), "uploads"), 1);
  EXPECT_EQ(LogHeaderSeq(), GetParam().expectedSeq);
  EXPECT_FALSE(LogHas("Before the purge"));
  EXPECT_EQ(FileValues()->SEQ, GetParam().expectedSeq);
}

// The server's logseq sets SEQ and the new log then takes the number after it.
INSTANTIATE_TEST_SUITE_P(Instructions, QwServerLogOrderTest,
                         ::testing::Values(LogOrder{"PURGELOG", nullptr, 4}, LogOrder{"NOLOG", nullptr, 4},
                                           LogOrder{"PURGELOG", "42", 43}, LogOrder{"NOLOG", "42", 43}),
                         [](const auto& param) {
                           return std::string(param.param.instruction) + (param.param.logSeq ? "WithLogSeq" : "");
                         });

TEST_F(QwServerTest, AMutePeriodSilencesTheChecksAndSyncsUntilItEnds) {
  StartAndWait(Settings(server.CallHomeUrl()));
  ASSERT_TRUE(SyncsReach(1, 1));
  Admin({"version", kProduct, "2.0.0", "Two", "https://example.invalid/dl", "https://example.invalid/changes"});
  Admin({"set", kProduct, "mute", "1000"});  // 1000 * 60 ms: one minute
  SyncAgain();
  ASSERT_TRUE(SyncsReach(2, 2));
  ASSERT_TRUE(WaitUntil([] { return Values().MTime != 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(Values().MTime, Platform::UnixMilliseconds() + 60000);

  std::string internal, friendly, download, changelog;
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::FunctionNotAvailable);
  clock.Advance(std::chrono::seconds(59));
  App::Sync();  // muted: nothing is queued
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::FunctionNotAvailable);
  clock.Advance(std::chrono::seconds(2));
  EXPECT_EQ(App::VersionCheck(internal, friendly, download, changelog), VersionCheckReturn::NewerVersionAvailable);
  EXPECT_EQ(Count(ClientID(), "syncs"), 2);
  EXPECT_THAT(DiagnosticText(), Not(HasSubstr("Threshold")));
}

TEST_F(QwServerTest, PrivacyModesKeepTheLogAndItsUploadAway) {
  auto settings = Settings(server.CallHomeUrl());
  settings->SetPrivacyMode(Tracker::QWPrivacyMode::Low);
  StartAndWait(settings);
  ASSERT_TRUE(SyncsReach(1, 0));
  App::ExceptionTrack("E2e", "Marker", "Hidden");
  EXPECT_EQ(Count(ClientID(), "uploads"), 0);
  EXPECT_FALSE(Exists(Tracker::FileHandler::kLogFile));

  App::SetPrivacyMode(Tracker::QWPrivacyMode::Off);
  App::ExceptionTrack("E2e", "Marker", "Visible");
  ASSERT_TRUE(WaitUntil([&] { return LogHas("Visible"); }, std::chrono::seconds(10)));
  EXPECT_FALSE(LogHas("Hidden"));

  App::SetPrivacyMode(Tracker::QWPrivacyMode::High);
  EXPECT_FALSE(Exists(Tracker::FileHandler::kLogFile));
  // A sync under a privacy mode is counted but uploads nothing.
  SyncAgain();
  ASSERT_TRUE(SyncsReach(2, 0));
  EXPECT_EQ(Count(ClientID(), "uploads"), 0);
  EXPECT_FALSE(Exists(Tracker::FileHandler::kLogFile));
}

}  // namespace
}  // namespace Quenwick::Testing
