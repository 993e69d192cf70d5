/*
 * Checks the lines FileHandler::LogError appends to qwDebug.log, and the file helpers beside it,
 * against real files in a temporary folder. The fixture puts its settings into the process-wide
 * AppState. LogError gets its folder from there and its session id from the configuration object,
 * so what a test installs before the call decides the line. Tests outside the fixture that need
 * settings install their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace Quenwick::Tracker {
namespace {

using namespace std::chrono_literals;
using Testing::ReadLines;

// No configuration object is installed here, so lines show NA as their session until a test sets
// one.
class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<QWConfig>("http://127.0.0.1:1/kt.req", "P", "1.0", "7", false);
    settings->SetFilePath(dir.Path());
    AppState::Get().SetQwc(settings);
  }
  std::string DebugLog() const { return dir.File("qwDebug.log"); }

  // Declared first, so it is built before the other members and destroyed after them.
  Testing::FreshProcessState fresh;
  Testing::TempDir dir;
  std::shared_ptr<QWConfig> settings;
};

TEST_F(DiagnosticLog, WritesBothLineFormsWithLocalTimeAndSessionId) {
  // 14:05:09 UTC plus the two-hour offset gives the 16:05:09 in the expected lines.
  Testing::FakeClock clock(Testing::UtcInstant(2013, 6, 1, 14, 5, 9), 2h);
  FileHandler::LogError("LoadConfig", "the file is torn");
  FileHandler::LogError("App.SessionStart was called but MultiSessionEnabled was set to false.");
  auto config = std::make_shared<Config::ConfigurationObj>();
  config->Update([](Config::ConfigurationValues& v) { v.SessionID = "0f8fad5b-d9cb-469f-a165-70867728950e"; });
  // Lines logged from here on carry the session id; the two above were logged before it and show
  // NA.
  AppState::Get().SetConfigObj(config);
  FileHandler::LogError("SaveConfig", "disk full");

  EXPECT_EQ(Testing::ReadFileText(DebugLog()),
            "2013-06-01T16:05:09 :> NA :> Method: LoadConfig :> Error Message: the file is torn\r\n"
            "2013-06-01T16:05:09 :> NA :> Erro: App.SessionStart was called but MultiSessionEnabled was set to "
            "false. \r\n"
            "2013-06-01T16:05:09 :> 0f8fad5b-d9cb-469f-a165-70867728950e :> Method: SaveConfig :> Error Message: "
            "disk full\r\n");
}

TEST_F(DiagnosticLog, EmptyFolderMeansTheCurrentDirectoryAndNoSettingsMeansNoLine) {
  EXPECT_EQ(FileHandler::PathIn("", "qwDebug.log"), "qwDebug.log");
  EXPECT_EQ(FileHandler::PathIn("/data/", "qwDebug.log"), "/data/qwDebug.log");
  AppState::Get().SetQwc(nullptr);
  FileHandler::LogError("Anything", "lost");
  EXPECT_FALSE(Testing::WaitUntil([&] { return !ReadLines(DebugLog()).empty(); }, 0ms));
}

TEST_F(DiagnosticLog, AnUnwritableFolderLosesTheLineQuietly) {
  // Changes the settings object AppState already holds; the folder does not exist below the
  // temporary one.
  settings->SetFilePath(dir.File("missing/folder"));
  FileHandler::LogError("Anything", "lost");  // must neither throw nor crash
  SUCCEED();
}

TEST_F(DiagnosticLog, ConcurrentWritersOfSeveralProcessesNeverTearALine) {
  const std::string message(300, 'x');
  auto writeMany = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) FileHandler::LogError("Writer", message);
      });
    }
    for (auto& t : threads) t.join();
    return 0;
  };
  const int childExit = Testing::RunInChild(writeMany);
  writeMany();
  ASSERT_EQ(childExit, 0);
  const auto lines = ReadLines(DebugLog());
  // writeMany runs twice, with 4 threads of 100 lines each: 2 * 4 * 100 = 800.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) {
    ASSERT_NE(line.find(" :> NA :> Method: Writer :> Error Message: " + message), std::string::npos) << line;
    // The time takes 19 characters. An exact size also catches stray text around the match, which
    // find alone would accept.
    ASSERT_EQ(line.size(), 19 + std::string(" :> NA :> Method: Writer :> Error Message: ").size() + message.size());
  }
}

TEST(FolderHash, IsAStableSigned32BitDecimalPerFolderText) {
  // The hash is unsigned 32-bit arithmetic printed as signed: 2166136261 - 4294967296 =
  // -2128831035.
  EXPECT_EQ(FileHandler::HashFolderText(""), "-2128831035");  // the FNV-1a offset basis
  EXPECT_EQ(FileHandler::HashFolderText("a"), "-468965076");
  const auto a = FileHandler::HashFolderText("/opt/product/bin/");
  EXPECT_EQ(a, FileHandler::HashFolderText("/opt/product/bin/"));
  EXPECT_NE(a, FileHandler::HashFolderText("/opt/other/bin/"));
  // The closing slash is part of the hashed text; without it the same folder would give another
  // number.
  EXPECT_EQ(FileHandler::HashFilePath(), FileHandler::HashFolderText(Testing::TestProgramFolder() + "/"));
}

TEST(DeleteConfigandSysInfo, RemovesBothFilesAndIsQuietWhenNoneExist) {
  Testing::TempDir dir;
  auto settings = std::make_shared<QWConfig>("u", "p", "v", "b", false);
  settings->SetFilePath(dir.Path());
  AppState::Get().SetQwc(settings);
  // Neither file exists yet, and that must not leave a line in the debug log.
  FileHandler::DeleteConfigandSysInfo();
  EXPECT_FALSE(Testing::WaitUntil([&] { return !Testing::ReadFileText(dir.File("qwDebug.log")).empty(); }, 0ms));
  std::FILE* f = std::fopen(dir.File("qwconfig.xml").c_str(), "w");
  std::fclose(f);
  f = std::fopen(dir.File("qwinfo.xml").c_str(), "w");
  std::fclose(f);
  FileHandler::DeleteConfigandSysInfo();
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwconfig.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("qwinfo.xml")));
  // There is no fixture here, so the test takes its settings out of the shared AppState itself.
  AppState::Get().SetQwc(nullptr);
}

TEST(FileLocation, MembersAreInert) {
  EXPECT_EQ(static_cast<int>(FileLocation::RegistryKey), 2);
  EXPECT_EQ(FileHandler::getFilePath(FileLocation::StringPath, "/x/"), "");
}

}  // namespace
}  // namespace Quenwick::Tracker
